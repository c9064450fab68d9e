import { afterEach, describe, expect, it, vi } from "vitest";
import { invoke_command } from "./invoke";
import { AppCommandError, CommandTimeoutError, command_error_text } from "./errors";
import { READ_LIMIT_MS, SAVE_LIMIT_MS, SAVE_LIMIT_PER_ITEM_MS } from "./commandLimits";
import { deferred, install_fake_bridge, reject } from "../test/fakeBridge";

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

  describe("limits", () => {
    afterEach(() => vi.useRealTimers());

    it("a read or save without an answer fails at its limit, and its late answer is still told", async () => {
      vi.useFakeTimers();
      const bridge = install_fake_bridge();
      const answer = deferred();
      bridge.on("update_transcription_segment_texts", () => answer.promise);
      const edits = [{ id: "a", text: "x" }];
      const save = failure(invoke_command("update_transcription_segment_texts", { taskId: "t", edits }));
      await vi.advanceTimersByTimeAsync(SAVE_LIMIT_MS - 1);
      let settled = false;
      void save.then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      const timedOut = await save;
      expect(timedOut).toBeInstanceOf(CommandTimeoutError);
      expect(command_error_text(timedOut)).toBe("The program did not answer in time");
      answer.resolve(null);
      await expect((timedOut as CommandTimeoutError).late).resolves.toBeNull();
    });

    it.each([
      // [command, arguments, limit in ms (null: none)]
      ["get_transcription_result", { taskId: "t" }, READ_LIMIT_MS],
      ["rename_history_record", { taskId: "t", fileName: "n" }, SAVE_LIMIT_MS],
      [
        "update_transcription_segment_texts",
        { taskId: "t", edits: Array.from({ length: 3000 }, (_, i) => ({ id: `${i}`, text: "" })) },
        SAVE_LIMIT_MS + 2999 * SAVE_LIMIT_PER_ITEM_MS,
      ],
      ["import_media", { paths: ["/a.wav"] }, null],
      ["download_model", { modelId: "m", repair: false }, null],
      ["start_ai_generation", { taskId: "t" }, null],
      ["plugin:dialog|open", {}, null],
    ])("%s waits %s ms at most", async (name, args, limit) => {
      vi.useFakeTimers();
      const bridge = install_fake_bridge();
      const answer = deferred();
      bridge.on(name, () => answer.promise);
      let outcome: unknown = "pending";
      invoke_command(name, args).then(
        (v) => (outcome = v),
        (e) => (outcome = e),
      );
      // A long command is never cut: an hour later it is still waited for, and its answer is taken.
      await vi.advanceTimersByTimeAsync((limit ?? 3_600_000) - 1);
      expect(outcome).toBe("pending");
      if (limit !== null) {
        await vi.advanceTimersByTimeAsync(1);
        expect(outcome).toBeInstanceOf(CommandTimeoutError);
      } else {
        answer.resolve("done");
        await vi.advanceTimersByTimeAsync(0);
        expect(outcome).toBe("done");
      }
    });
  });
});
