import { describe, expect, it, vi } from "vitest";
import { invoke_command } from "./invoke";
import { AppCommandError } from "./errors";
import { install_fake_bridge, reject } from "../test/fakeBridge";

const failure = (p: Promise<unknown>) =>
  p.then(
    () => Promise.reject(new Error("expected a refusal")),
    (e: AppCommandError) => e,
  );

describe("invoke_command", () => {
  it("posts the arguments as JSON to /ipc/<encoded name> and resolves with the result", async () => {
    const bridge = install_fake_bridge();
    bridge.on("set_ui_locale", (args) => args.uiLocale);
    await expect(invoke_command("set_ui_locale", { uiLocale: "ja" })).resolves.toBe("ja");
    const [url, init] = vi.mocked(fetch).mock.calls[0];
    expect(url).toBe("/ipc/set_ui_locale");
    expect(init?.method).toBe("POST");
    await invoke_command("plugin:window|show").catch(() => undefined);
    expect(vi.mocked(fetch).mock.calls[1][0]).toBe("/ipc/plugin%3Awindow%7Cshow");
    expect(bridge.calls[1].args).toEqual({});
  });

  it("turns each kind of refusal into an AppCommandError", async () => {
    const bridge = install_fake_bridge();
    bridge.on("coded", () => reject({ code: "412002", message: "保存设置失败" }));
    bridge.on("acl", () => reject("Command plugin:window|set_size not allowed by ACL"));
    const coded = await failure(invoke_command("coded"));
    expect(coded).toBeInstanceOf(AppCommandError);
    expect([coded.code, coded.fallbackMessage]).toEqual(["412002", "保存设置失败"]);
    const acl = await failure(invoke_command("acl"));
    expect([acl.code, acl.fallbackMessage]).toEqual(["400900", "Command plugin:window|set_size not allowed by ACL"]);
  });

  it("maps transport failures and other statuses to 400900", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("", { status: 401 })),
    );
    const unauthorised = await failure(invoke_command("x"));
    expect([unauthorised.code, unauthorised.fallbackMessage]).toEqual(["400900", "HTTP 401"]);
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => Promise.reject(new TypeError("Failed to fetch"))),
    );
    const offline = await failure(invoke_command("x"));
    expect(offline).toBeInstanceOf(AppCommandError);
    expect(offline.code).toBe("400900");
  });

  it("an empty body is null", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response("", { status: 200 })),
    );
    await expect(invoke_command("reply_null")).resolves.toBeNull();
  });
});
