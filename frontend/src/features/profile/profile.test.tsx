import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { i18next, init_localisation } from "../../i18n";
import { set_host_for_tests } from "../../platform/host";
import { toast, useToastStore } from "../../stores/toast";
import { install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { display_name, format_credits, format_usage_duration } from "./format";
import ProfileScreen from "./ProfileScreen";
import { read_recent_login_emails, remember_login_email } from "./recentEmails";
import { useSendCode } from "./useSendCode";

let bridge: FakeBridge;
beforeAll(async () => {
  set_host_for_tests("browser");
  install_fake_bridge().on("get_ui_locale", () => "en");
  await init_localisation();
});
beforeEach(() => {
  set_host_for_tests("browser");
  bridge = install_fake_bridge();
  toast.dismiss();
  localStorage.clear();
});
afterEach(() => {
  set_host_for_tests(undefined);
  vi.useRealTimers();
});

const toastText = () => useToastStore.getState().current?.message ?? null;
const user = { id: "u1", phone: null, email: "a@b.c", nickname: "N", userType: null, cachedAt: "x" };

describe("recent login e-mails", () => {
  it("keeps strings only, and reads anything broken as empty", () => {
    localStorage.setItem("recentLoginEmails", JSON.stringify(["A", 3, "B"]));
    expect(read_recent_login_emails()).toEqual(["A", "B"]);
    localStorage.setItem("recentLoginEmails", "{broken");
    expect(read_recent_login_emails()).toEqual([]);
    localStorage.setItem("recentLoginEmails", '{"a":1}');
    expect(read_recent_login_emails()).toEqual([]);
  });

  it("puts the latest first, without duplicates, five at most", () => {
    localStorage.setItem("recentLoginEmails", JSON.stringify(["A", "B"]));
    remember_login_email("B");
    expect(read_recent_login_emails()).toEqual(["B", "A"]);
    for (const e of ["c", "d", "e", "f", "C"]) remember_login_email(e);
    expect(read_recent_login_emails()).toEqual(["C", "f", "e", "d", "c"]);
  });
});

describe("formatting", () => {
  it("drops lower units of a duration", () => {
    const t = i18next.getFixedT("en");
    const cases: [number, string][] = [
      [0, "0 s"],
      [59_999, "59 s"],
      [60_000, "1 min"],
      [3_600_000, "1 h"],
      [3_660_000, "1 h 1 min"],
      [86_400_000, "1 d"],
      [90_061_000, "1 d 1 h"],
    ];
    for (const [ms, text] of cases) expect(format_usage_duration(ms, t)).toBe(text);
  });

  it("writes credits with two digits and -- for none", () => {
    expect(format_credits("12.5", "en")).toBe("12.50");
    expect(format_credits(null, "en")).toBe("--");
  });

  it("names the user by e-mail, then nickname, then id", () => {
    expect(display_name(user)).toBe("a@b.c");
    expect(display_name({ ...user, email: "" })).toBe("N");
    expect(display_name({ ...user, email: null, nickname: null })).toBe("u1");
    expect(display_name(null)).toBeNull();
  });
});

describe("useSendCode", () => {
  it("counts down after a sent code; a failure starts no countdown", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge.on("send_email_code", () => reject({ code: "402002", message: "x" }));
    const { result } = renderHook(() => useSendCode());
    await act(() => result.current.send(" a@b.c "));
    expect(result.current.secondsLeft).toBe(0);
    expect(toastText()).toBe(i18next.t("errors:402002"));

    bridge.on("send_email_code", () => null);
    await act(() => result.current.send(" a@b.c "));
    expect(bridge.callsOf("send_email_code").at(-1)).toEqual({ email: "a@b.c", locale: "en" });
    expect(result.current.label).toBe("Retry in 60s");
    expect(result.current.disabled).toBe(true);
    await act(async () => {
      vi.advanceTimersByTime(1000);
    });
    expect(result.current.secondsLeft).toBe(59);
    for (let i = 0; i < 59; i++) {
      await act(async () => {
        vi.advanceTimersByTime(1000);
      });
    }
    expect(result.current.secondsLeft).toBe(0);
    expect(result.current.label).toBe("Send code");
  });
});

describe("ProfileScreen", () => {
  it("signs in with a code, then shows the account and signs out", async () => {
    let signedIn = false;
    bridge.on("has_access_token", () => signedIn);
    bridge.on("get_user_info", () => (signedIn ? user : null));
    bridge.on("sync_user_info", () => (signedIn ? user : null));
    bridge.on("get_usage_stats", () => ({
      file_count: 3,
      file_duration_ms: 3_660_000,
      recording_count: 0,
      recording_duration_ms: 0,
    }));
    bridge.on("get_ai_credits", () => reject({ code: "400900", message: "not yet" }));
    bridge.on("email_login", (args) => {
      if (args.code !== "123456") return reject({ code: "402006", message: "x" });
      signedIn = true;
      return { isLoggedIn: true, tokenType: "Bearer", expiresAtEpochSeconds: 1 };
    });
    bridge.on("logout", () => {
      signedIn = false;
      return null;
    });
    bridge.on("plugin:dialog|message", () => "Sign out");
    render(<ProfileScreen />);

    const emailBox = await screen.findByLabelText("Email");
    const submit = screen.getByRole("button", { name: "Sign in" });
    fireEvent.change(emailBox, { target: { value: " a@b.c " } });
    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: "   " } });
    expect(submit).toBeDisabled();
    await screen.findByText("3 files · 1 h 1 min");

    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: "999999" } });
    fireEvent.submit(submit.closest("form")!);
    await waitFor(() => expect(toastText()).toBe(i18next.t("errors:402006")));
    expect(screen.getByLabelText("Verification code")).toHaveValue("999999");

    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: " 123456 " } });
    fireEvent.submit(submit.closest("form")!);
    expect(await screen.findByTestId("account-name")).toHaveTextContent("a@b.c");
    expect(bridge.callsOf("email_login").at(-1)).toEqual({ email: "a@b.c", code: "123456" });
    expect(read_recent_login_emails()).toEqual(["a@b.c"]);
    await screen.findByText("Credits not loaded");

    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    expect(await screen.findByLabelText("Email")).toBeInTheDocument();
    expect(toastText()).toBe("Signed out");
    expect(bridge.callsOf("logout")).toHaveLength(1);
  });

  // The back end's own fetch after a sign-in may not have stored the record yet.
  it("a sign-in whose user record is not cached yet shows the account's name all the same", async () => {
    let signedIn = false;
    bridge.on("has_access_token", () => signedIn);
    bridge.on("get_user_info", () => null);
    bridge.on("sync_user_info", () => (signedIn ? user : null));
    bridge.on("get_usage_stats", () => reject({ code: "400900", message: "x" }));
    bridge.on("get_ai_credits", () => null);
    bridge.on("email_login", () => {
      signedIn = true;
      return null;
    });
    render(<ProfileScreen />);
    fireEvent.change(await screen.findByLabelText("Email"), { target: { value: "a@b.c" } });
    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: "123456" } });
    fireEvent.submit(screen.getByRole("button", { name: "Sign in" }).closest("form")!);
    expect(await screen.findByTestId("account-name")).toHaveTextContent("a@b.c");
  });

  it.each([
    [
      "a cycle that resets first",
      { startsAt: "2026-12-01T00:00:00Z", endsAt: "2026-12-31T00:00:00Z", validUntil: "2027-01-31T00:00:00Z" },
      "Next reset",
    ],
    [
      "credits that expire first",
      { startsAt: "2026-12-01T00:00:00Z", endsAt: "2026-12-31T00:00:00Z", validUntil: "2026-12-15T00:00:00Z" },
      "Credits expire",
    ],
  ])("signed in, shows the credit balance and %s", async (_name, period, line) => {
    bridge.on("has_access_token", () => true);
    bridge.on("get_user_info", () => user);
    bridge.on("sync_user_info", () => user);
    bridge.on("get_usage_stats", () => reject({ code: "400900", message: "x" }));
    bridge.on("get_ai_credits", () => ({
      officialAiAvailable: true,
      eligible: true,
      period,
      cycleDays: 30,
      grantedCredits: "20",
      availableCredits: "12.5",
    }));
    render(<ProfileScreen />);
    expect(await screen.findByText("12.50")).toBeInTheDocument();
    expect(screen.getByText("/ 20.00", { exact: false })).toBeInTheDocument();
    expect(screen.getByText(new RegExp(`Resets every 30 days · ${line}`))).toBeInTheDocument();
  });

  it("a null sync signs the page out; outside the shell nothing is called", async () => {
    bridge.on("has_access_token", () => true);
    bridge.on("get_user_info", () => user);
    bridge.on("sync_user_info", () => null);
    bridge.on("get_usage_stats", () => reject({ code: "400900", message: "x" }));
    bridge.on("get_ai_credits", () => null);
    const { unmount } = render(<ProfileScreen />);
    await waitFor(() => expect(bridge.callsOf("sync_user_info")).toHaveLength(1));
    expect(await screen.findByLabelText("Email")).toBeInTheDocument();
    unmount();

    set_host_for_tests("preview");
    const before = bridge.calls.length;
    render(<ProfileScreen />);
    await screen.findByLabelText("Email");
    expect(bridge.calls.length).toBe(before);
  });
});
