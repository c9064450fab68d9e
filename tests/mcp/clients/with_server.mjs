// Runs a command against a freshly started MCP endpoint:
//   node with_server.mjs SERVER_EXE -- COMMAND ARGS...
// "{url}" in the arguments becomes the endpoint's address; the command also finds it in
// MCP_URL, and the server's work folder in MCP_WORK_DIR. Exits with the command's status.
import { spawn } from "node:child_process";
import readline from "node:readline";

const [serverExe, separator, command, ...args] = process.argv.slice(2);
if (!serverExe || separator !== "--" || !command) {
  console.error("usage: with_server.mjs SERVER_EXE -- COMMAND ARGS...");
  process.exit(2);
}

const server = spawn(serverExe, [], { stdio: ["pipe", "pipe", "inherit"] });
const found = {};
await new Promise((resolve, reject) => {
  const lines = readline.createInterface({ input: server.stdout });
  lines.on("line", (line) => {
    const match = /^(MCP_URL|WORK_DIR) (.*)$/.exec(line);
    if (match) found[match[1]] = match[2];
    if (found.MCP_URL && found.WORK_DIR) resolve();
  });
  server.on("exit", (code) => reject(new Error(`server ended early with ${code}`)));
});
server.stdout.resume();

const child = spawn(
  command,
  args.map((arg) => arg.replaceAll("{url}", found.MCP_URL)),
  {
    stdio: "inherit",
    env: { ...process.env, MCP_URL: found.MCP_URL, MCP_WORK_DIR: found.WORK_DIR },
  },
);
const status = await new Promise((resolve) => child.on("exit", (code, signal) => resolve(signal ? 1 : code)));
server.stdin.end();
await new Promise((resolve) => server.on("exit", resolve));
process.exit(status);
