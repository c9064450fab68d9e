import i18next from "i18next";

const INTERNAL_CODE = "400900";
const LITERAL_FALLBACK = "Operation failed";
// What the shell answers when it has no window to hang a file or message dialog on: a browser
// connected to a back end without the desktop window. Not an internal error, so not shown as one.
const NO_DIALOG_REFUSAL = "dialogs are not available without a display";

/** A failed back-end command, whatever the channel rejected with. */
export class AppCommandError extends Error {
  readonly code: string;
  readonly fallbackMessage?: string;

  constructor(code: string, fallbackMessage?: string) {
    super(fallbackMessage ?? code);
    this.name = "AppCommandError";
    this.code = code;
    this.fallbackMessage = fallbackMessage;
  }
}

interface ErrorShape {
  code: string;
  message?: string;
}

/** Reads any non-null object whose code is a string or a finite number. */
export function read_error_shape(value: unknown): ErrorShape | null {
  if (value instanceof AppCommandError) return { code: value.code, message: value.fallbackMessage };
  if (typeof value !== "object" || value === null) return null;
  const raw = (value as { code?: unknown }).code;
  if (typeof raw === "string" || (typeof raw === "number" && Number.isFinite(raw))) {
    const message = (value as { message?: unknown }).message;
    return { code: String(raw), message: typeof message === "string" ? message : undefined };
  }
  return null;
}

export function to_app_command_error(failure: unknown): AppCommandError {
  if (failure instanceof AppCommandError) return failure;
  const shape = read_error_shape(failure);
  if (shape) return new AppCommandError(shape.code, shape.message);
  // The raw text is kept, so that a known refusal can still be told apart from other failures.
  if (typeof failure === "string" && failure.trim() !== "") return new AppCommandError(INTERNAL_CODE, failure);
  return new AppCommandError(INTERNAL_CODE, command_error_text(failure));
}

export function error_code_of(failure: unknown): string | null {
  return read_error_shape(failure)?.code ?? null;
}

function fallback_text(): string {
  if (!i18next.isInitialized) return LITERAL_FALLBACK;
  return i18next.t("fallback", { ns: "errors", defaultValue: LITERAL_FALLBACK });
}

/** The text shown to the user for a failure. */
export function command_error_text(failure: unknown): string {
  const shape = read_error_shape(failure);
  if (shape?.message === NO_DIALOG_REFUSAL || failure === NO_DIALOG_REFUSAL) {
    return i18next.isInitialized ? i18next.t("dialogUnavailable", { ns: "common" }) : NO_DIALOG_REFUSAL;
  }
  if (shape) {
    if (i18next.isInitialized && i18next.exists(shape.code, { ns: "errors" })) {
      return i18next.t(shape.code, { ns: "errors" });
    }
    const trimmed = shape.message?.trim() ?? "";
    return trimmed !== "" ? trimmed : fallback_text();
  }
  if (failure instanceof Error && failure.message !== "") return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return fallback_text();
}

/** A failure as a log field value. */
export function error_message_of(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  const shape = read_error_shape(value);
  if (shape) return shape.message !== undefined ? `${shape.code} ${shape.message}` : shape.code;
  try {
    return typeof value === "object" && value !== null ? JSON.stringify(value) : String(value);
  } catch {
    return String(value);
  }
}
