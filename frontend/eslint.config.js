// Modest lint: the recommended JavaScript and TypeScript rules, the rules of hooks, and one house
// rule: commands are called through the typed map (src/bridge/commands.ts), never the bare transport.
// Formatting is Prettier's alone (eslint-config-prettier turns off the rules it owns).
import js from "@eslint/js";
import prettier from "eslint-config-prettier";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "e2e/artifacts/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              group: ["**/bridge/invoke", "./invoke"],
              message: "Call commands through call_command (bridge/commands.ts).",
            },
          ],
        },
      ],
    },
  },
  {
    // The map itself, the console handle's raw probe and the transport's own test use the transport.
    files: ["src/bridge/commands.ts", "src/debugHandle.ts", "src/bridge/*.test.ts"],
    rules: { "no-restricted-imports": "off" },
  },
  {
    files: ["src/**/*.test.{ts,tsx}", "src/test/**"],
    languageOptions: { globals: { ...globals.node, ...globals.vitest } },
  },
  {
    files: ["e2e/**/*.mjs", "scripts/**/*.mjs", "*.config.{js,ts}", "vite.config.ts"],
    languageOptions: { globals: { ...globals.node } },
  },
  {
    // Page code that the end-to-end suite evaluates in the browser.
    files: ["e2e/**/*.mjs"],
    languageOptions: { globals: { ...globals.browser } },
  },
  prettier,
);
