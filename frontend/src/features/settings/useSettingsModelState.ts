import { useCallback, useEffect, useRef, useState } from "react";
import i18next from "i18next";
import { useNavigate } from "react-router";
import { call_command } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { listen_event } from "../../bridge/events";
import { dialogFacility } from "../../bridge/facilities";
import { confirm_dialog } from "../../bridge/helpers";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import {
  is_running,
  type ModelDownloadProgress,
  type ModelRootChange,
  type ModelState,
  type ModelStatus,
} from "./modelTypes";

const t = (key: string, options?: Record<string, unknown>) => i18next.t(key, options);

/** The model state shared by the settings page's storage row and the model list. */
export function useSettingsModelState() {
  const navigate = useNavigate();
  const [modelState, setModelState] = useState<ModelState | null>(null);
  const [activeDownload, setActiveDownload] = useState<ModelDownloadProgress | null>(null);
  const [ownDownloadId, setOwnDownloadId] = useState<string | null>(null);
  const [migrationTarget, setMigrationTarget] = useState<string | null>(null);
  const mounted = useRef(true);

  const reload = useCallback(async (quiet = false) => {
    try {
      const state = (await call_command("get_model_state")) as ModelState;
      if (mounted.current) setModelState(state);
    } catch (error) {
      if (mounted.current && !quiet) toast.error(command_error_text(error));
    }
  }, []);

  useEffect(() => {
    mounted.current = true;
    if (!current_host().hasBackend) return;
    void reload();
    let seenEvent = false;
    let unlisten: (() => void) | null = null;
    listen_event<ModelDownloadProgress>("model://download-event", ({ payload }) => {
      if (!mounted.current) return;
      seenEvent = true;
      setActiveDownload(payload);
      if (payload.phase === "completed" || payload.phase === "failed") void reload();
    })
      .then(async (off) => {
        if (!mounted.current) return off();
        unlisten = off;
        const current = (await call_command("get_model_download_progress")) as ModelDownloadProgress | null;
        if (mounted.current && !seenEvent) setActiveDownload(current);
      })
      .catch((error) => {
        if (mounted.current) toast.error(command_error_text(error));
      });
    return () => {
      mounted.current = false;
      unlisten?.();
    };
  }, [reload]);

  const downloadingModelId = ownDownloadId ?? (is_running(activeDownload) ? activeDownload.model_id : null);
  const downloadRunning = downloadingModelId !== null;
  const migrating = migrationTarget !== null;

  const select = useCallback(
    async (model: ModelStatus) => {
      if (model.is_default || !model.ready || downloadRunning) return;
      toast.dismiss();
      try {
        const state = (await call_command("select_default_model", { modelId: model.id })) as ModelState;
        if (!mounted.current) return;
        setModelState(state);
        toast.success(t("settings:models.defaultChanged"));
      } catch (error) {
        if (mounted.current) toast.error(command_error_text(error));
      }
    },
    [downloadRunning],
  );

  const download = useCallback(
    async (model: ModelStatus) => {
      if (downloadRunning || !model.download_available) return;
      toast.dismiss();
      setOwnDownloadId(model.id);
      try {
        await call_command("download_model", { modelId: model.id, repair: true });
        if (!mounted.current) return;
        await reload();
        toast.success(t("settings:models.downloadComplete"));
      } catch (error) {
        if (!mounted.current) return;
        toast.error(command_error_text(error));
        await reload(true);
      } finally {
        if (mounted.current) setOwnDownloadId(null);
      }
    },
    [downloadRunning, reload],
  );

  const remove = useCallback(
    async (model: ModelStatus) => {
      if (model.is_default || downloadRunning) return;
      const confirmed = await confirm_dialog(t("settings:models.deleteConfirm", { name: model.name }), {
        title: t("settings:models.deleteTitle"),
        kind: "warning",
        okLabel: t("settings:models.deleteTitle"),
        cancelLabel: t("common:cancel"),
      }).catch((error) => {
        toast.error(command_error_text(error));
        return false;
      });
      if (!confirmed || !mounted.current) return;
      toast.dismiss();
      try {
        const state = (await call_command("delete_model", { modelId: model.id })) as ModelState;
        if (!mounted.current) return;
        setModelState(state);
        toast.success(t("settings:models.deleted"));
      } catch (error) {
        if (mounted.current) toast.error(command_error_text(error));
      }
    },
    [downloadRunning],
  );

  const changeLocation = useCallback(async () => {
    let picked: string[];
    try {
      picked = await dialogFacility.open({
        directory: true,
        multiple: false,
        title: t("settings:models.chooseLocation"),
      });
    } catch (error) {
      toast.error(command_error_text(error));
      return;
    }
    const folder = picked[0];
    if (!folder || !mounted.current) return;
    toast.dismiss();
    setMigrationTarget(folder);
    try {
      const change = (await call_command("change_model_root", { newRoot: folder })) as ModelRootChange;
      await reload();
      const moved = change.moved_repositories.length;
      toast.success(moved > 0 ? t("settings:models.migrated", { count: moved }) : t("settings:models.locationUpdated"));
    } catch (error) {
      toast.error(command_error_text(error));
    } finally {
      if (mounted.current) setMigrationTarget(null);
    }
  }, [reload]);

  const openLocation = useCallback(async () => {
    try {
      await call_command("open_model_root");
    } catch (error) {
      toast.error(command_error_text(error));
    }
  }, []);

  const openList = useCallback(() => {
    navigate("/settings/models");
    void reload();
  }, [navigate, reload]);

  return {
    modelState,
    activeDownload,
    downloadingModelId,
    downloadRunning,
    migrationTarget,
    migrating,
    storagePath: modelState?.model_root ?? "",
    reload,
    select,
    download,
    remove,
    changeLocation,
    openLocation,
    openList,
  };
}

export type SettingsModelState = ReturnType<typeof useSettingsModelState>;
