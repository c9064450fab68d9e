// The addresses used to sign in lately, newest first, offered as suggestions in the sign-in form.
export const RECENT_LOGIN_EMAILS_KEY = "recentLoginEmails";
export const RECENT_LOGIN_EMAILS_LIMIT = 5;

export function read_recent_login_emails(): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(RECENT_LOGIN_EMAILS_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return parsed.filter((entry): entry is string => typeof entry === "string");
  } catch {
    return [];
  }
}

export function remember_login_email(email: string): void {
  const list = [email, ...read_recent_login_emails().filter((entry) => entry !== email)];
  try {
    localStorage.setItem(RECENT_LOGIN_EMAILS_KEY, JSON.stringify(list.slice(0, RECENT_LOGIN_EMAILS_LIMIT)));
  } catch {
    // A full or refused storage only loses the suggestion.
  }
}
