import { lazy, Suspense } from "react";

// The updates card is a chunk of its own, loaded on first use; nothing shows while it loads.
const UpdateSettings = lazy(() => import("../update/UpdateSettings"));

export function UpdateSettingsSlot() {
  return (
    <Suspense fallback={null}>
      <UpdateSettings />
    </Suspense>
  );
}
