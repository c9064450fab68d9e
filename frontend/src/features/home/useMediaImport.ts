import i18next from "i18next";
import { useCallback, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { call_command } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { dialogFacility } from "../../bridge/facilities";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { SUPPORTED_MEDIA_EXTENSIONS } from "./mediaExtensions";

function pick_media_files(): Promise<string[]> {
  return dialogFacility.open({
    title: i18next.t("transcription:dialogTitle"),
    multiple: true,
    filters: [{ name: i18next.t("transcription:dialogFilter"), extensions: [...SUPPORTED_MEDIA_EXTENSIONS] }],
  });
}

/**
 * One import action: `start(paths)` sends the given files and folders, `pick()` asks the file
 * dialog first. Each user has its own busy guard, so a double click or a second drop is ignored
 * while the first import runs; success moves to the tasks screen.
 */
export function useMediaImport() {
  const navigate = useNavigate();
  const busy = useRef(false);
  const [isSubmitting, setSubmitting] = useState(false);

  const run = useCallback(
    async (obtain: () => Promise<string[]>) => {
      // Checked and set in the same turn as the request.
      if (busy.current || !current_host().hasBackend) return;
      busy.current = true;
      setSubmitting(true);
      try {
        const paths = await obtain();
        if (paths.length === 0) return;
        // Folders and unsupported files go as they are: the back end walks and filters them.
        await call_command("import_media", { paths });
        void navigate("/tasks");
      } catch (error) {
        toast.error(command_error_text(error));
      } finally {
        busy.current = false;
        setSubmitting(false);
      }
    },
    [navigate],
  );

  const start = useCallback((paths: string[]) => run(async () => paths), [run]);
  const pick = useCallback(() => run(pick_media_files), [run]);
  return { isSubmitting, start, pick };
}
