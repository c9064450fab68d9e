import { Pause } from "lucide-react";
import { useLiveRecordingStore } from "./liveRecordingStore";

/** The recording's state beside its sidebar entry: a red dot while recording, a pause mark while paused. */
export function RecordingIndicator() {
  const status = useLiveRecordingStore((s) => s.session?.status);
  if (status === "recording")
    return <span className="h-2 w-2 rounded-full bg-red-500" data-recording-badge="recording" />;
  if (status === "paused") return <Pause size={12} className="text-gray-400" data-recording-badge="paused" />;
  return null;
}
