import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The packaged program embeds ../dist relative to the shell project, i.e. frontend/dist.
// During development the page can talk to a running back end through the proxy:
//   BREVO_BACKEND=http://127.0.0.1:PORT VITE_SHELL=1 npm run dev
const backend = process.env.BREVO_BACKEND;

export default defineConfig({
  plugins: [react()],
  base: "/",
  server: {
    port: 1420,
    strictPort: true,
    host: "localhost",
    proxy: backend
      ? { "/ipc": { target: backend, changeOrigin: true }, "/asset": { target: backend, changeOrigin: true } }
      : undefined,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    chunkSizeWarningLimit: 600,
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // Interaction tests take one to two seconds alone; on a loaded machine (CI builds beside
    // them) they can take several times that, which says nothing about the page.
    testTimeout: 20000,
  },
});
