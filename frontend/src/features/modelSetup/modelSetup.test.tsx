import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { DefaultModelCheck, ModelDownloadProgress } from "../../bridge/commands";
import { set_host_for_tests } from "../../platform/host";
import { deferred, install_fake_bridge, reject, type FakeBridge } from "../../test/fakeBridge";
import { install_fake_event_source, type FakeEventSource } from "../../test/fakeEventSource";
import { init_english } from "../../test/i18nEnglish";
import { ModelSetupOverlay } from "./ModelSetupOverlay";
import { reset_model_download_attempt_for_tests } from "./useDefaultModelReadiness";

const MODEL = "sensevoice-small";
let bridge: FakeBridge;
let stream: () => FakeEventSource;
let check: DefaultModelCheck;

const progress = (over: Partial<ModelDownloadProgress>): ModelDownloadProgress => ({
  model_id: MODEL,
  phase: "downloading",
  file_path: "model.onnx",
  downloaded_bytes: 1536,
  total_bytes: 3 * 1024 * 1024,
  completed_files: 1,
  total_files: 3,
  progress: 40,
  ...over,
});

const overlay = () => screen.queryByTestId("model-setup-overlay");
const description = () => screen.getByTestId("model-setup-description");

function mount() {
  render(<ModelSetupOverlay />);
  act(() => stream().open());
}

beforeAll(() => init_english());
beforeEach(() => {
  set_host_for_tests("browser");
  reset_model_download_attempt_for_tests();
  bridge = install_fake_bridge();
  stream = install_fake_event_source();
  check = { ready: false, download_available: true, model_root: "/data/models", default_asr_model_id: MODEL };
  bridge.on("check_default_model", () => check);
  bridge.on("get_model_download_progress", () => null);
});
afterEach(() => set_host_for_tests(undefined));

describe("model set-up overlay", () => {
  it("fetches the default model once, follows only its progress and goes away when it is ready", async () => {
    const download = deferred<unknown>();
    bridge.on("download_model", () => download.promise);
    mount();
    await waitFor(() => expect(bridge.callsOf("download_model")).toEqual([{ modelId: MODEL, repair: false }]));
    expect(screen.getByText("Default model: SenseVoice")).toBeInTheDocument();
    expect(screen.getByText("Connecting...")).toBeInTheDocument();

    act(() => stream().emit("model://download-event", progress({ model_id: "paraformer-large-en", progress: 90 })));
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "0");
    act(() => stream().emit("model://download-event", progress({})));
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "40");
    expect(description()).toHaveTextContent("Downloading");
    expect(screen.getByText("1/3 files")).toBeInTheDocument();
    expect(screen.getByText("1.5 KB / 3 MB")).toBeInTheDocument();

    check = { ...check, ready: true };
    await act(async () => download.resolve(null));
    await waitFor(() => expect(overlay()).toBeNull());
    expect(bridge.callsOf("download_model")).toHaveLength(1);
  });

  it("follows a download already running after a reload instead of starting another", async () => {
    bridge.on("get_model_download_progress", () => progress({ progress: 70 }));
    mount();
    await waitFor(() => expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "70"));
    act(() => stream().emit("model://download-event", progress({ progress: 75 })));
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "75");
    expect(bridge.callsOf("download_model")).toHaveLength(0);
  });

  it("after a failed download shows the failure without starting one; retry shows the new failure", async () => {
    bridge.on("get_model_download_progress", () => progress({ phase: "failed" }));
    bridge.on("download_model", () => reject({ code: "411007", message: "磁盘空间不足" }));
    mount();
    await waitFor(() => expect(description()).toHaveTextContent("Model download failed"));
    expect(screen.getByRole("heading", { name: "Model download failed" })).toBeInTheDocument();
    expect(bridge.callsOf("download_model")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Resume download" }));
    await waitFor(() => expect(description()).toHaveTextContent("Not enough disk space. Free up space and try again."));
    expect(bridge.callsOf("download_model")).toEqual([{ modelId: MODEL, repair: false }]);
  });

  it("shows why the download failed even when the back end's state change comes before the answer", async () => {
    // Offline: the back end gives up, publishes the failed record and announces the state change,
    // and only then answers the command with its reason.
    let failed = false;
    bridge.on("get_model_download_progress", () => (failed ? progress({ phase: "failed" }) : null));
    bridge.on("download_model", async () => {
      failed = true;
      act(() => stream().emit("model://state-changed", null));
      await new Promise((r) => setTimeout(r, 30));
      return reject({ code: "411008", message: "无法连接模型服务器，请检查网络或代理后重试" });
    });
    mount();
    await waitFor(() =>
      expect(description()).toHaveTextContent(
        "Unable to reach the model server. Check your network or proxy and try again.",
      ),
    );
    // A later refresh (another state change) keeps the reason.
    act(() => stream().emit("model://state-changed", null));
    await new Promise((r) => setTimeout(r, 30));
    expect(description()).toHaveTextContent("Unable to reach the model server.");
    expect(screen.getByRole("heading", { name: "Model download failed" })).toBeInTheDocument();
  });

  it("starts the automatic download only once per page load", async () => {
    bridge.on("download_model", () => null);
    mount();
    await waitFor(() => expect(bridge.callsOf("download_model")).toHaveLength(1));
    // The download ended (the back end announces a state change) but the model is still not
    // ready: the panel says so and offers a retry.
    act(() => stream().emit("model://state-changed", null));
    await waitFor(() => expect(description()).toHaveTextContent("The default model is not ready"));
    cleanup();

    mount();
    await waitFor(() => expect(screen.getByRole("button", { name: "Resume download" })).toBeInTheDocument());
    expect(bridge.callsOf("download_model")).toHaveLength(1);
  });

  it("stays away when the model is ready or cannot be downloaded", async () => {
    check = { ...check, download_available: false };
    mount();
    await waitFor(() => expect(bridge.callsOf("check_default_model")).toHaveLength(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(overlay()).toBeNull();
    expect(bridge.callsOf("download_model")).toHaveLength(0);
  });
});
