import { Loader2, Settings2, Sparkles } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { call_command, type ModelSelection } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { MenuPanel } from "../../components/MenuPanel";
import { Select } from "../../components/Select";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import type { AiContentController } from "./aiContentController";
import type { AiSettingsView } from "../settings/ai/aiSettingsApi";
import { build_provider_choices } from "../settings/ai/providerDraft";
import { effective_selection, OFFICIAL_MODELS, usable_choice } from "./aiSettingsApi";
import { EMPTY_AI_SETTINGS } from "./types";

function useAiSettings(inShell: boolean) {
  const [settings, setSettings] = useState<AiSettingsView>(EMPTY_AI_SETTINGS);
  const [loading, setLoading] = useState(inShell);
  const [error, setError] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  useEffect(() => {
    if (!inShell) return;
    let cancelled = false;
    setLoading(true);
    setError(null);
    call_command("get_ai_settings").then(
      (answer) => {
        if (cancelled) return;
        setSettings(answer as AiSettingsView);
        setLoading(false);
      },
      (failure) => {
        if (cancelled) return;
        setError(command_error_text(failure));
        setLoading(false);
      },
    );
    return () => {
      cancelled = true;
    };
  }, [inShell, reloads]);

  const save = useCallback(async (selection: ModelSelection) => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      setSettings((await call_command("set_default_ai_model", { selection })) as AiSettingsView);
    } catch (failure) {
      toast.error(command_error_text(failure));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  }, []);

  return { settings, loading, error, saving, save, retry: () => setReloads((n) => n + 1) };
}

/** The floating generate button with its options menu of provider and model. */
export function AiGenerateControl({ controller }: { controller: AiContentController }) {
  const { t } = useTranslation("ai");
  const navigate = useNavigate();
  const inShell = current_host().hasBackend;
  const ai = useAiSettings(inShell);
  const [menuOpen, setMenuOpen] = useState(false);
  const [hover, setHover] = useState(false);
  const [focusWithin, setFocusWithin] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const menuButton = useRef<HTMLButtonElement>(null);

  const officialName = t("official");
  const offered = useMemo(
    () => build_provider_choices(ai.settings, officialName, OFFICIAL_MODELS).filter((c) => c.configured),
    [ai.settings, officialName],
  );
  const selection = effective_selection(ai.settings);
  const usable = usable_choice(offered, selection);
  const selectedProvider = offered.find((c) => c.id === selection.provider_id) ?? null;

  const { generating } = controller;
  const label = generating ? t("generating") : controller.state.current_result ? t("regenerate") : t("generate");
  const tooltip = `${label} · ${usable ? `${usable.provider.name} / ${usable.model.name}` : t("selectProvider")}`;
  const disabled =
    !inShell ||
    ai.loading ||
    ai.error !== null ||
    ai.saving ||
    controller.loading ||
    controller.queryError !== null ||
    generating;
  const selectsDisabled = !inShell || ai.loading || ai.saving;

  useEffect(() => {
    if (!menuOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setMenuOpen(false);
    };
    document.addEventListener("pointerdown", onPointerDown);
    return () => document.removeEventListener("pointerdown", onPointerDown);
  }, [menuOpen]);

  const onGenerate = () => {
    setMenuOpen(false);
    if (!usable) {
      navigate("/settings/ai");
      return;
    }
    void controller.start(selection);
  };

  const chooseProvider = (id: string) => {
    const provider = offered.find((c) => c.id === id);
    if (provider && provider.models.length > 0) void ai.save({ provider_id: id, model_id: provider.models[0].id });
  };
  const chooseModel = (id: string) => {
    if (selectedProvider) void ai.save({ provider_id: selectedProvider.id, model_id: id });
  };

  const showMenuButton = hover || focusWithin || menuOpen;
  return (
    <div
      ref={root}
      data-ai-generate-control=""
      className="absolute bottom-10 right-10 z-20 flex flex-col items-end gap-2"
      onPointerEnter={() => setHover(true)}
      onPointerLeave={() => setHover(false)}
      onFocus={() => setFocusWithin(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) {
          setFocusWithin(false);
          setMenuOpen(false);
        }
      }}
    >
      {menuOpen && (
        <MenuPanel
          padding="form"
          className="flex w-[16rem] flex-col gap-2"
          role="dialog"
          aria-label={t("generationOptions")}
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              setMenuOpen(false);
              menuButton.current?.focus();
            }
          }}
        >
          {ai.error !== null ? (
            <div role="alert" className="flex items-center gap-2 text-xs text-red-700">
              <span className="flex-1">{ai.error}</span>
              <button type="button" className="text-blue-600 underline" onClick={ai.retry}>
                {t("retry")}
              </button>
            </div>
          ) : null}
          <Select
            label={t("provider")}
            placeholder={t("selectProvider")}
            value={selectedProvider?.id ?? ""}
            options={offered.map((c) => ({ value: c.id, label: c.name }))}
            onChange={chooseProvider}
            disabled={selectsDisabled}
          />
          <Select
            label={t("model")}
            placeholder={t("selectModel")}
            value={selectedProvider?.models.some((m) => m.id === selection.model_id) ? selection.model_id : ""}
            options={(selectedProvider?.models ?? []).map((m) => ({ value: m.id, label: m.name }))}
            onChange={chooseModel}
            disabled={selectsDisabled || selectedProvider === null}
          />
        </MenuPanel>
      )}
      <button
        ref={menuButton}
        type="button"
        aria-label={t("generationOptions")}
        title={t("generationOptions")}
        aria-expanded={menuOpen}
        onClick={() => setMenuOpen((open) => !open)}
        className={`inline-flex h-7 w-7 items-center justify-center rounded-full border border-gray-200 bg-surface text-gray-600 shadow-sm hover:bg-gray-100 focus-visible:opacity-100 ${showMenuButton ? "opacity-100" : "opacity-0"}`}
      >
        <Settings2 size={14} />
      </button>
      <button
        type="button"
        title={tooltip}
        aria-label={tooltip}
        disabled={disabled}
        onClick={onGenerate}
        className="inline-flex h-10 items-center gap-2 rounded-full bg-primary px-4 text-sm font-medium text-white shadow-md hover:bg-primary-hover disabled:cursor-not-allowed disabled:opacity-60"
      >
        {generating ? <Loader2 size={16} className="animate-spin" /> : <Sparkles size={16} />}
        {label}
      </button>
    </div>
  );
}
