import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { i18next, init_localisation } from "../../../i18n";
import { set_host_for_tests } from "../../../platform/host";
import { toast } from "../../../stores/toast";
import { deferred, install_fake_bridge, type FakeBridge } from "../../../test/fakeBridge";
import ByokSettings from "./ByokSettings";

let bridge: FakeBridge;
let signedIn: boolean;
const user = { id: "u1", phone: null, email: "me@example.org", nickname: "N", userType: null, cachedAt: "x" };
const credits = {
  officialAiAvailable: true,
  period: { startsAt: "2026-12-01T00:00:00Z", endsAt: "2026-12-31T00:00:00Z", validUntil: "2027-01-31T00:00:00Z" },
  cycleDays: 30,
  grantedCredits: "20",
  availableCredits: "12.5",
};

beforeAll(async () => {
  set_host_for_tests("browser");
  install_fake_bridge().on("get_ui_locale", () => "en");
  await init_localisation();
});
beforeEach(() => {
  set_host_for_tests("browser");
  toast.dismiss();
  localStorage.clear();
  signedIn = false;
  bridge = install_fake_bridge();
  bridge.on("get_ai_settings", () => ({ default_model: null, byok: { providers: [] } }));
  bridge.on("has_access_token", () => signedIn);
  bridge.on("get_user_info", () => (signedIn ? user : null));
  bridge.on("sync_user_info", () => (signedIn ? user : null));
  bridge.on("get_ai_credits", () => credits);
});
afterEach(() => set_host_for_tests(undefined));

const label = (key: "officialLogin" | "officialAccount") => i18next.t(`ai:${key}`);

function renderPage() {
  const router = createMemoryRouter([{ path: "/settings/ai/:providerId?", element: <ByokSettings /> }], {
    initialEntries: ["/settings/ai"],
  });
  render(<RouterProvider router={router} />);
}

async function openDialog(row: string) {
  const opener = await screen.findByRole("button", { name: row });
  await waitFor(() => expect(opener).toBeEnabled());
  opener.focus();
  const checks = bridge.callsOf("has_access_token").length;
  fireEvent.click(opener);
  const dialog = await screen.findByRole("dialog", { name: label("officialAccount") });
  await waitFor(() => expect(bridge.callsOf("has_access_token").length).toBe(checks + 1));
  return { opener, dialog };
}

async function expectClosed(opener: HTMLElement) {
  await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  expect(document.activeElement).toBe(opener);
  expect(document.body.style.overflow).toBe("");
}

describe("official account entry", () => {
  it("signed out: signs in with the latest e-mail, and cannot be closed while that runs", async () => {
    localStorage.setItem("recentLoginEmails", JSON.stringify(["recent@example.org", "old@example.org"]));
    const answer = deferred();
    bridge.on("email_login", () => answer.promise);
    renderPage();
    const { opener, dialog } = await openDialog(label("officialLogin"));

    const email = await screen.findByLabelText("Email");
    expect(email).toHaveValue("recent@example.org");
    expect(screen.getByLabelText("Verification code")).toHaveValue("");
    await waitFor(() => expect(document.activeElement).toBe(email));
    expect(document.body.style.overflow).toBe("hidden");

    fireEvent.change(screen.getByLabelText("Verification code"), { target: { value: "123456" } });
    fireEvent.submit(email.closest("form")!);
    await waitFor(() =>
      expect(bridge.callsOf("email_login")).toEqual([{ email: "recent@example.org", code: "123456" }]),
    );
    fireEvent.keyDown(document, { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.mouseDown(dialog.parentElement!);
    expect(screen.getByRole("dialog")).toBe(dialog);

    signedIn = true;
    answer.resolve({ isLoggedIn: true, tokenType: "Bearer", expiresAtEpochSeconds: 1 });
    await expectClosed(opener);
    expect(opener).toHaveTextContent(label("officialAccount"));
  });

  it("signed in: shows the e-mail and the credits, and signing out closes it", async () => {
    signedIn = true;
    bridge.on("logout", () => {
      signedIn = false;
      return null;
    });
    renderPage();
    const { opener, dialog } = await openDialog(label("officialAccount"));

    expect(dialog).toHaveTextContent("me@example.org");
    expect(await screen.findByText("12.50")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await expectClosed(opener);
    expect(bridge.callsOf("logout")).toHaveLength(1);
    // The dialog's sign-out goes straight through: the button itself is the choice.
    expect(bridge.callsOf("plugin:dialog|message")).toEqual([]);
    expect(opener).toHaveTextContent(label("officialLogin"));
  });

  it("outside the shell the entry is disabled and nothing is asked", async () => {
    set_host_for_tests("preview");
    renderPage();
    expect(await screen.findByRole("button", { name: label("officialLogin") })).toBeDisabled();
    expect(bridge.calls).toEqual([]);
  });
});
