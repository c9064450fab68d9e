// The official TypeScript SDK client over Streamable HTTP: connects, lists the tools and calls
// each of them against the endpoint at MCP_URL (see with_server.mjs).
//   node sdk_client.mjs FRONTEND_DIR
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";

const frontendDir = process.argv[2];
const require = createRequire(path.join(frontendDir, "package.json"));
const { Client } = require("@modelcontextprotocol/sdk/client/index.js");
const { StreamableHTTPClientTransport } = require("@modelcontextprotocol/sdk/client/streamableHttp.js");

const workDir = process.env.MCP_WORK_DIR;
const client = new Client({ name: "brevo-sdk-check", version: "1.0.0" });
await client.connect(new StreamableHTTPClientTransport(new URL(process.env.MCP_URL)));

assert.equal(client.getServerVersion().name, "velmorante");
assert.deepEqual(client.getServerCapabilities(), { tools: {} });
await client.ping();

const { tools } = await client.listTools();
assert.deepEqual(
  tools.map((tool) => tool.name),
  ["submit_task", "query_tasks", "get_result", "save_result"],
);

const text = (result) => {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, "text");
  return result.content[0].text;
};
const call = (name, args) => client.callTool({ name, arguments: args });

const media = path.join(workDir, "speech.wav");
fs.writeFileSync(media, "RIFF");
let result = await call("submit_task", { file_paths: [media], speaker_diarization_enabled: true });
assert.equal(result.isError, false);
const [submitted] = JSON.parse(text(result));
assert.equal(submitted.file_path, media);

result = await call("query_tasks", { task_ids: [submitted.task_id, "done-1", "missing"] });
assert.deepEqual(
  JSON.parse(text(result)).map((task) => task.status),
  ["queued", "completed", "not_found"],
);

result = await call("get_result", { task_id: "done-1" });
assert.equal(result.isError, false);
assert.equal(text(result), "Speaker 1: Hello from the stored transcript.\nBo: And a reply.");

result = await call("get_result", { task_id: submitted.task_id });
assert.equal(result.isError, false);
assert.match(text(result), /^Task is not completed yet: /);

const out = path.join(workDir, "saved.md");
result = await call("save_result", { task_id: "done-1", output_path: out });
assert.equal(text(result), `Saved 61 characters (2 lines) to ${out}`);
assert.equal(fs.readFileSync(out, "utf8"), "Speaker 1: Hello from the stored transcript.\nBo: And a reply.\n");

result = await call("save_result", { task_id: "done-1", output_path: out });
assert.equal(result.isError, true);
assert.equal(text(result), `file already exists, choose another output_path: ${out}`);

result = await call("save_result", { task_id: "done-1", output_path: "relative.txt" });
assert.equal(result.isError, true);

await client.close();
console.log("sdk client: every tool answered");
