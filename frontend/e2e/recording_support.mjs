// What the recording screen's end-to-end test needs beside the program: a private sound server,
// never the system's.
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const socket_answers = (path) =>
  new Promise((done) => {
    const s = connect(path, () => {
      s.destroy();
      done(true);
    });
    s.on("error", () => done(false));
  });

/**
 * A PulseAudio daemon on a socket in a temporary folder: "speakers" is the default sink, and
 * "mic", remapped from the sink "mic_sink", the default source (the microphone).
 */
export async function start_sound_server() {
  const dir = mkdtempSync(join(tmpdir(), "brevo-e2e-pulse-"));
  const socket = join(dir, "native");
  writeFileSync(
    join(dir, "daemon.pa"),
    [
      `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
      "load-module module-null-sink sink_name=speakers rate=48000 channels=2",
      "load-module module-null-sink sink_name=mic_sink rate=44100 channels=1",
      `load-module module-remap-source master=mic_sink.monitor source_name=mic source_properties="device.description='Test Microphone'"`,
      "set-default-sink speakers",
      "set-default-source mic",
      "",
    ].join("\n"),
  );
  const daemon = spawn(
    "pulseaudio",
    [
      "-n",
      "-F",
      join(dir, "daemon.pa"),
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--disable-shm=yes",
      "--use-pid-file=no",
    ],
    {
      env: { PATH: process.env.PATH, HOME: dir, XDG_RUNTIME_DIR: dir, XDG_CONFIG_HOME: join(dir, "config") },
      stdio: "ignore",
    },
  );
  const deadline = Date.now() + 20000;
  while (!(await socket_answers(socket))) {
    if (Date.now() > deadline || daemon.exitCode !== null) throw new Error("the sound server did not start");
    await new Promise((r) => setTimeout(r, 20));
  }
  const server = `unix:${socket}`;
  return {
    server,
    /** Plays `seconds` of a tone into a sink and returns once it has played. */
    play_tone(sink, seconds) {
      const file = join(dir, `tone-${Date.now()}.wav`);
      spawnSync("sox", [
        "-n",
        "-r",
        "44100",
        "-c",
        "1",
        "-b",
        "16",
        file,
        "synth",
        String(seconds),
        "sine",
        "300",
        "vol",
        "0.5",
      ]);
      const played = spawnSync("paplay", [`--device=${sink}`, file], { env: { ...process.env, PULSE_SERVER: server } });
      if (played.status !== 0) throw new Error(`paplay failed: ${played.stderr}`);
    },
    stop() {
      daemon.kill("SIGKILL");
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
