// The AI services page: the default AI model and the providers the user brings a key for.
import { Fragment, useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router";
import { ChevronRight, Eye, EyeOff, Loader2, Plus, Settings2, ShieldCheck, Trash2 } from "lucide-react";
import { command_error_text, field_limit_of, type FieldLimit } from "../../../bridge/errors";
import { confirm_dialog } from "../../../bridge/helpers";
import { Button } from "../../../components/Button";
import { Select } from "../../../components/Select";
import { SubpageHeader } from "../../../components/SubpageHeader";
import { current_ui_locale } from "../../../i18n";
import { current_host } from "../../../platform/host";
import { toast } from "../../../stores/toast";
import { useAccount } from "../../profile/useAccount";
import {
  REASONING_LEVELS,
  delete_byok_api_key,
  delete_byok_provider,
  get_ai_settings,
  list_byok_models,
  reveal_byok_api_key,
  save_byok_provider,
  set_default_ai_model,
  test_byok_connection,
  type AiSettingsView,
  type ProviderView,
  type ReasoningEffort,
} from "./aiSettingsApi";
import {
  build_provider_choices,
  draft_from_provider,
  draft_problem,
  is_valid_output_limit,
  list_input_of,
  MAX_MODELS_PER_PROVIDER,
  merge_fetched_models,
  new_draft,
  save_input_of,
  test_input_of,
  type ProviderChoice,
  type ProviderDraft,
} from "./providerDraft";
import { OfficialAccountDialog } from "./OfficialAccountDialog";
import { field_limit_text, is_place, limit_place, type LimitPlace } from "./fieldLimits";

const EMPTY_SETTINGS: AiSettingsView = { default_model: null, byok: { providers: [] } };

// Outside the program (a preview of the page) the two presets stand in as built-in providers.
const PREVIEW_SETTINGS: AiSettingsView = {
  default_model: null,
  byok: {
    providers: [
      {
        id: "preview-deepseek",
        preset_id: "deepseek",
        is_builtin: true,
        name: "DeepSeek",
        protocol: "openai_chat_completions",
        api_base_url: "https://api.deepseek.com",
        models: [{ id: "deepseek-flash", name: "DeepSeek Flash" }],
        config: { max_output_tokens: null, output_token_parameter: "max_tokens", reasoning_effort: "default" },
        has_api_key: false,
      },
      {
        id: "preview-openai",
        preset_id: "openai",
        is_builtin: true,
        name: "OpenAI",
        protocol: "openai_chat_completions",
        api_base_url: "https://api.openai.com/v1",
        models: [{ id: "gpt-6.1-sol", name: "GPT-6.1 Sol" }],
        config: {
          max_output_tokens: null,
          output_token_parameter: "max_completion_tokens",
          reasoning_effort: "default",
        },
        has_api_key: false,
      },
    ],
  },
};

const KEY_PLACEHOLDER = "••••••••••••";

export default function ByokSettings() {
  const { t } = useTranslation("byok");
  const navigate = useNavigate();
  const { providerId } = useParams();
  const inShell = current_host().hasBackend;

  const [settings, setSettings] = useState<AiSettingsView>(inShell ? EMPTY_SETTINGS : PREVIEW_SETTINGS);
  const [loading, setLoading] = useState(inShell);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [reload, setReload] = useState(0);
  const [busy, setBusy] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [draft, setDraft] = useState<ProviderDraft | null>(null);
  // A value the back end refused beyond its bound, shown beside its field until the form changes.
  const [fieldLimit, setFieldLimit] = useState<FieldLimit | null>(null);
  // What the last fetch of models left out, said beside the list.
  const [leftOut, setLeftOut] = useState<{ added: number; left: number } | null>(null);
  const [keyShown, setKeyShown] = useState(false);
  const [revealedKey, setRevealedKey] = useState<string | null>(null);
  const [revealing, setRevealing] = useState(false);
  const revealGeneration = useRef(0);
  const busyRef = useRef(false);
  const account = useAccount();
  const [accountOpen, setAccountOpen] = useState(false);

  useEffect(() => {
    if (!inShell) return;
    let current = true;
    setLoading(true);
    setLoadError(null);
    get_ai_settings()
      .then((view) => current && setSettings(view))
      .catch((failure) => current && setLoadError(command_error_text(failure)))
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [inShell, reload]);

  const stored = providerId && providerId !== "new" ? settings.byok.providers.find((p) => p.id === providerId) : null;

  // The draft follows the route: a stored provider, a new one, or none (the list).
  useEffect(() => {
    if (loading) return;
    revealGeneration.current += 1;
    setKeyShown(false);
    setRevealedKey(null);
    setRevealing(false);
    setFieldLimit(null);
    setLeftOut(null);
    if (!providerId) {
      setDraft(null);
    } else if (providerId === "new") {
      setDraft(new_draft());
    } else {
      const found = settings.byok.providers.find((p) => p.id === providerId);
      if (found) {
        setDraft(draft_from_provider(found));
      } else {
        navigate("/settings/ai", { replace: true });
      }
    }
    // Only a new route or the end of loading resets the draft; saved answers set it themselves.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [providerId, loading]);

  const run = useCallback(
    async (operation: () => Promise<void>) => {
      if (!inShell || busyRef.current) return;
      busyRef.current = true;
      setBusy(true);
      try {
        await operation();
      } catch (failure) {
        toast.error(command_error_text(failure));
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [inShell],
  );

  const reloadSettings = async () => setSettings(await get_ai_settings());

  const saveDefault = (choice: ProviderChoice, modelId: string | undefined) => {
    if (!modelId || busy) return;
    const selection = { provider_id: choice.id, model_id: modelId };
    if (!inShell) {
      setSettings((s) => ({ ...s, default_model: selection }));
      return;
    }
    void run(async () => setSettings(await set_default_ai_model(selection)));
  };

  const save = () => {
    if (!draft) return;
    const problem = draft_problem(draft);
    if (problem) {
      toast.error(t(problem === "required" ? "required" : "invalidOutputLimit"));
      return;
    }
    setFieldLimit(null);
    void run(async () => {
      let saved: ProviderView;
      try {
        saved = await save_byok_provider(save_input_of(draft));
      } catch (failure) {
        const limit = field_limit_of(failure);
        if (!limit) throw failure;
        setFieldLimit(limit);
        toast.error(field_limit_text(t, limit));
        return;
      }
      setDraft(draft_from_provider(saved));
      await reloadSettings();
      if (providerId === "new") navigate(`/settings/ai/${encodeURIComponent(saved.id)}`, { replace: true });
      toast.success(t("saved"));
    });
  };

  const fetchModels = () => {
    if (!draft) return;
    void run(async () => {
      setFetching(true);
      try {
        const fetched = await list_byok_models(list_input_of(draft));
        if (fetched.length === 0) {
          toast.error(t("noModels"));
          return;
        }
        const merged = merge_fetched_models(draft.models, fetched);
        setDraft((d) => (d ? { ...d, models: merged.models } : d));
        setFieldLimit(null);
        if (merged.leftOut > 0) {
          setLeftOut({ added: merged.added, left: merged.leftOut });
          toast.success(left_out_text(merged.added, merged.leftOut));
          return;
        }
        setLeftOut(null);
        toast.success(merged.added > 0 ? t("modelsFetched", { count: merged.added }) : t("noNewModels"));
      } finally {
        setFetching(false);
      }
    });
  };

  const testConnection = () => {
    if (!draft || draft.models.length === 0) return;
    if (!is_valid_output_limit(draft.config.max_output_tokens)) {
      toast.error(t("invalidOutputLimit"));
      return;
    }
    const model = draft.models[0].id;
    void run(async () => {
      await test_byok_connection(test_input_of(draft));
      toast.success(t("testSuccess", { model }));
    });
  };

  const deleteKeyOrProvider = async (what: "key" | "provider") => {
    if (!inShell || busy || !stored) return;
    if (what === "provider" && stored.is_builtin) return;
    const title = what === "key" ? t("deleteKey") : t("deleteProvider");
    const message =
      what === "key" ? t("deleteKeyConfirm", { name: stored.name }) : t("deleteProviderConfirm", { name: stored.name });
    let confirmed: boolean;
    try {
      confirmed = await confirm_dialog(message, {
        title,
        kind: "warning",
        okLabel: title,
        cancelLabel: t("common:cancel"),
      });
    } catch (failure) {
      toast.error(command_error_text(failure));
      return;
    }
    if (!confirmed) return;
    await run(async () => {
      if (what === "key") {
        setDraft(draft_from_provider(await delete_byok_api_key(stored.id)));
      } else {
        await delete_byok_provider(stored.id);
        navigate(-1);
      }
      await reloadSettings();
      toast.success(what === "key" ? t("keyDeleted") : t("providerDeleted"));
    });
  };

  const toggleKey = () => {
    if (keyShown) {
      setKeyShown(false);
      setRevealedKey(null);
      return;
    }
    if (draft?.api_key) {
      setKeyShown(true);
      return;
    }
    if (!inShell || !stored?.has_api_key) return;
    const generation = ++revealGeneration.current;
    setRevealing(true);
    reveal_byok_api_key(stored.id)
      .then((key) => {
        if (generation !== revealGeneration.current) return;
        setRevealedKey(key);
        setKeyShown(true);
      })
      .catch((failure) => generation === revealGeneration.current && toast.error(command_error_text(failure)))
      .finally(() => generation === revealGeneration.current && setRevealing(false));
  };

  const formatNumber = (n: number) => new Intl.NumberFormat(current_ui_locale()).format(n);
  function left_out_text(added: number, left: number) {
    return t("modelsLeftOut", {
      added: formatNumber(added),
      left: formatNumber(left),
      bound: formatNumber(MAX_MODELS_PER_PROVIDER),
    });
  }

  const editing = providerId !== undefined;
  const title = editing ? (draft?.name.trim() ? draft.name : t("customApi")) : t("title");
  const back = () => navigate(editing ? "/settings/ai" : "/settings");

  let body: ReactNode;
  if (loading) {
    body = <p className="text-sm text-gray-500">{t("loading")}</p>;
  } else if (editing) {
    body = draft && (
      <ProviderEditor
        draft={draft}
        stored={stored ?? null}
        busy={busy}
        fetching={fetching}
        inShell={inShell}
        keyShown={keyShown}
        revealedKey={revealedKey}
        revealing={revealing}
        limitPlace={fieldLimit ? limit_place(fieldLimit) : null}
        limitText={fieldLimit ? field_limit_text(t, fieldLimit) : ""}
        leftOutText={leftOut ? left_out_text(leftOut.added, leftOut.left) : ""}
        onChange={(next) => {
          setFieldLimit(null);
          setDraft(next);
        }}
        onTypedKey={(key) => {
          setFieldLimit(null);
          setRevealedKey(null);
          setDraft((d) => (d ? { ...d, api_key: key } : d));
        }}
        onToggleKey={toggleKey}
        onSave={save}
        onFetchModels={fetchModels}
        onTest={testConnection}
        onDeleteKey={() => void deleteKeyOrProvider("key")}
        onDeleteProvider={() => void deleteKeyOrProvider("provider")}
      />
    );
  } else {
    body = (
      <ProviderList
        settings={settings}
        busy={busy}
        inShell={inShell}
        loggedIn={account.loggedIn}
        onAccount={() => setAccountOpen(true)}
        onSelect={saveDefault}
        onOpen={(id) => navigate(`/settings/ai/${encodeURIComponent(id)}`)}
        onNew={() => navigate("/settings/ai/new")}
      />
    );
  }

  return (
    <div
      className="h-full overflow-y-auto px-8 pb-8 pt-6"
      data-screen={editing ? "settings-ai-provider" : "settings-ai"}
    >
      <div className="mx-auto flex max-w-4xl flex-col gap-4">
        <SubpageHeader title={title} onBack={back} disabled={busy} />
        {loadError && (
          <div
            role="alert"
            className="flex items-center justify-between gap-3 rounded-lg bg-amber-50 px-4 py-3 text-sm text-amber-800"
          >
            <span>{loadError}</span>
            <Button variant="secondary" size="sm" disabled={loading} onClick={() => setReload((n) => n + 1)}>
              {t("retry")}
            </Button>
          </div>
        )}
        {body}
      </div>
      {accountOpen && <OfficialAccountDialog account={account} onClose={() => setAccountOpen(false)} />}
    </div>
  );
}

interface ProviderListProps {
  settings: AiSettingsView;
  busy: boolean;
  inShell: boolean;
  loggedIn: boolean;
  onAccount: () => void;
  onSelect: (choice: ProviderChoice, modelId: string | undefined) => void;
  onOpen: (id: string) => void;
  onNew: () => void;
}

function ProviderList({ settings, busy, inShell, loggedIn, onAccount, onSelect, onOpen, onNew }: ProviderListProps) {
  const { t } = useTranslation("byok");
  const choices = build_provider_choices(settings, t("ai:official"));
  const selected = settings.default_model;
  return (
    <>
      <p className="text-sm text-gray-500">{t("selectionHint")}</p>
      <div className="grid grid-cols-1 gap-3 min-[920px]:grid-cols-2">
        {choices.map((choice) => {
          const isDefault = selected?.provider_id === choice.id;
          const shownModel = isDefault
            ? (choice.models.find((m) => m.id === selected?.model_id) ?? choice.models[0])
            : choice.models[0];
          return (
            <div
              key={choice.id}
              data-provider-card={choice.id}
              className={`relative flex flex-col rounded-xl border p-4 ${isDefault ? "border-primary bg-blue-50" : "border-gray-200 bg-surface"}`}
            >
              <button
                type="button"
                aria-pressed={isDefault}
                aria-label={choice.name}
                disabled={busy}
                className="absolute inset-0 rounded-xl"
                onClick={() => onSelect(choice, isDefault ? selected?.model_id : choice.models[0]?.id)}
              />
              <div className="pointer-events-none relative flex items-center gap-3">
                {choice.provider ? <Settings2 size={20} aria-hidden /> : <ShieldCheck size={20} aria-hidden />}
                <span className="font-semibold text-gray-900">{choice.name}</span>
                {isDefault && (
                  <span className="ml-auto rounded-full bg-primary px-2 py-0.5 text-xs text-white">
                    {t("settings:models.active")}
                  </span>
                )}
              </div>
              <div className="relative mt-2 text-sm text-gray-600">
                {isDefault && choice.models.length > 1 ? (
                  <Select
                    compact
                    label={t("models")}
                    value={selected?.model_id ?? ""}
                    disabled={busy}
                    options={choice.models.map((m) => ({ value: m.id, label: m.name || m.id }))}
                    onChange={(modelId) => onSelect(choice, modelId)}
                  />
                ) : (
                  <span className="pointer-events-none">{shownModel?.name || shownModel?.id}</span>
                )}
              </div>
              {choice.provider ? (
                <button
                  type="button"
                  disabled={busy}
                  onClick={() => onOpen(choice.id)}
                  className="relative mt-3 flex items-center justify-between border-t border-gray-100 pt-2 text-sm"
                >
                  <span className={choice.provider.has_api_key ? "text-gray-500" : "text-amber-700"}>
                    {choice.provider.has_api_key ? t("keyConfigured") : t("keyRequired")}
                  </span>
                  <span className="text-blue-600">
                    {choice.provider.has_api_key ? t("editConfiguration") : t("configure")}
                  </span>
                </button>
              ) : (
                <button
                  type="button"
                  disabled={!inShell || busy}
                  onClick={onAccount}
                  className="relative mt-3 flex items-center justify-between gap-2 border-t border-gray-100 pt-2 text-left text-sm text-blue-600 disabled:cursor-not-allowed disabled:opacity-60"
                >
                  {/* Korean breaks between words, so no syllable is left alone on the last line. */}
                  <span className="[&:lang(ko)]:break-keep" data-official-account-link>
                    {loggedIn ? t("ai:officialAccount") : t("ai:officialLogin")}
                  </span>
                  <ChevronRight size={16} aria-hidden className="shrink-0" />
                </button>
              )}
            </div>
          );
        })}
        <button
          type="button"
          disabled={busy}
          data-provider-new
          onClick={onNew}
          className="flex min-h-[96px] items-center justify-center gap-2 rounded-xl border border-dashed border-gray-300 text-sm text-gray-600"
        >
          <Plus size={18} aria-hidden />
          {t("customApi")}
        </button>
      </div>
    </>
  );
}

interface ProviderEditorProps {
  draft: ProviderDraft;
  stored: ProviderView | null;
  busy: boolean;
  fetching: boolean;
  inShell: boolean;
  keyShown: boolean;
  revealedKey: string | null;
  revealing: boolean;
  /** Where the back end's refusal of a value beyond its bound is shown, and its text. */
  limitPlace: LimitPlace | null;
  limitText: string;
  /** What the last fetch of models left out; empty when nothing. */
  leftOutText: string;
  onChange: (draft: ProviderDraft) => void;
  onTypedKey: (key: string) => void;
  onToggleKey: () => void;
  onSave: () => void;
  onFetchModels: () => void;
  onTest: () => void;
  onDeleteKey: () => void;
  onDeleteProvider: () => void;
}

function ProviderEditor(props: ProviderEditorProps) {
  const { t } = useTranslation("byok");
  const { draft, stored, busy, inShell, onChange } = props;
  const hasStoredKey = stored?.has_api_key ?? false;
  const hasKey = draft.api_key !== "" || hasStoredKey;
  const firstModel = draft.models[0]?.id ?? "";
  const limit = draft.config.max_output_tokens;
  const setConfig = (config: Partial<ProviderDraft["config"]>) =>
    onChange({ ...draft, config: { ...draft.config, ...config } });
  const field = "h-9 w-full rounded-lg border border-gray-200 bg-surface px-3 text-sm focus:border-primary";
  const refused = (place: LimitPlace) => is_place(props.limitPlace, place);
  // A refused field may be far above the Save button (below a long model list): bring it into view.
  useEffect(() => {
    if (props.limitPlace) document.querySelector("[data-field-limit]")?.scrollIntoView?.({ block: "center" });
  }, [props.limitPlace]);
  const limitId = (place: LimitPlace) => `byok-limit-${typeof place === "object" ? `row-${place.row}` : place}`;
  // Marks a field the back end refused and ties it to the text that says why.
  const limitProps = (place: LimitPlace) =>
    refused(place) ? { "aria-invalid": true, "aria-describedby": limitId(place) } : {};
  const limitNote = (place: LimitPlace) =>
    refused(place) && (
      <span id={limitId(place)} role="alert" data-field-limit className="text-xs font-normal text-red-600">
        {props.limitText}
      </span>
    );

  return (
    <form className="flex max-w-[42rem] flex-col gap-5" onSubmit={(e) => e.preventDefault()}>
      <div className="flex flex-col gap-1.5">
        <label className="flex flex-col gap-1.5 text-sm font-medium text-gray-700">
          {t("name")}
          <input
            className={field}
            disabled={busy}
            value={draft.name}
            onChange={(e) => onChange({ ...draft, name: e.target.value })}
            {...limitProps("name")}
          />
        </label>
        {limitNote("name")}
      </div>
      <div className="flex flex-col gap-1.5">
        <label className="flex flex-col gap-1.5 text-sm font-medium text-gray-700">
          {t("apiAddress")}
          <input
            type="url"
            className={field}
            disabled={busy}
            placeholder="https://api.example.com/v1"
            value={draft.api_base_url}
            onChange={(e) => onChange({ ...draft, api_base_url: e.target.value })}
            {...limitProps("api_base_url")}
          />
        </label>
        {limitNote("api_base_url")}
        <span className="text-xs text-gray-500">{t("addressHint")}</span>
      </div>
      <div className="flex flex-col gap-1.5">
        <label htmlFor="byok-api-key" className="text-sm font-medium text-gray-700">
          {t("apiKey")} {hasStoredKey && <span className="font-normal text-gray-500">({t("keySaved")})</span>}
        </label>
        <div className="flex gap-2">
          <div className="relative flex-1">
            <input
              id="byok-api-key"
              type={props.keyShown ? "text" : "password"}
              autoComplete="off"
              spellCheck={false}
              className={`${field} pr-10`}
              disabled={busy || props.revealing}
              placeholder={hasStoredKey ? KEY_PLACEHOLDER : t("keyEnter")}
              value={draft.api_key || props.revealedKey || ""}
              onChange={(e) => props.onTypedKey(e.target.value)}
              {...limitProps("api_key")}
            />
            <button
              type="button"
              aria-label={props.keyShown ? t("hideKey") : t("showKey")}
              title={props.keyShown ? t("hideKey") : t("showKey")}
              aria-pressed={props.keyShown}
              disabled={props.revealing || !(draft.api_key !== "" || (inShell && hasStoredKey))}
              onClick={props.onToggleKey}
              className="absolute inset-y-0 right-0 flex w-9 items-center justify-center text-gray-500 disabled:opacity-50"
            >
              {props.revealing ? (
                <Loader2 size={16} className="animate-spin" />
              ) : props.keyShown ? (
                <EyeOff size={16} />
              ) : (
                <Eye size={16} />
              )}
            </button>
          </div>
          <Button
            variant="secondary"
            disabled={!inShell || busy || draft.api_base_url.trim() === "" || firstModel.trim() === "" || !hasKey}
            onClick={props.onTest}
          >
            {t("test")}
          </Button>
        </div>
        {limitNote("api_key")}
        <span className="text-xs text-gray-500">{t("testHint", { model: firstModel || "—" })}</span>
      </div>
      <div className="flex flex-col gap-2">
        <div className="flex items-center justify-between">
          <span className="text-sm font-medium text-gray-700">{t("models")}</span>
          <div className="flex gap-2">
            <Button
              variant="secondary"
              size="sm"
              disabled={!inShell || busy || draft.api_base_url.trim() === "" || !hasKey}
              onClick={props.onFetchModels}
            >
              {props.fetching ? t("fetchingModels") : t("fetchModels")}
            </Button>
            <Button
              variant="secondary"
              size="sm"
              disabled={busy}
              onClick={() => onChange({ ...draft, models: [...draft.models, { id: "", name: "" }] })}
            >
              {t("addModel")}
            </Button>
          </div>
        </div>
        {limitNote("models")}
        {props.leftOutText && (
          <span role="status" data-models-left-out className="text-xs text-amber-700">
            {props.leftOutText}
          </span>
        )}
        {draft.models.map((model, index) => (
          <Fragment key={index}>
            <div className="flex items-center gap-2">
              <input
                {...limitProps({ row: index })}
                aria-label={t("modelNumber", { number: index + 1 })}
                placeholder={t("modelId")}
                className={field}
                disabled={busy}
                value={model.id}
                onChange={(e) =>
                  onChange({
                    ...draft,
                    models: draft.models.map((m, i) => (i === index ? { id: e.target.value, name: "" } : m)),
                  })
                }
              />
              {draft.models.length > 1 && (
                <button
                  type="button"
                  aria-label={t("removeModel", { model: model.id })}
                  disabled={busy}
                  onClick={() => onChange({ ...draft, models: draft.models.filter((_, i) => i !== index) })}
                  className="text-gray-500 hover:text-red-600"
                >
                  <Trash2 size={16} />
                </button>
              )}
            </div>
            {limitNote({ row: index })}
          </Fragment>
        ))}
        <span className="text-xs text-gray-500">{t("fetchModelsHint")}</span>
      </div>
      <details className="rounded-lg border border-gray-200 p-3">
        <summary className="cursor-pointer text-sm font-medium text-gray-700">{t("advanced")}</summary>
        <div className="mt-3 flex flex-col gap-4">
          <span className="text-xs text-gray-500">{t("addressHint")}</span>
          <div className="flex flex-col gap-1.5">
            <Select
              label={t("reasoningEffort")}
              value={draft.config.reasoning_effort}
              disabled={busy}
              options={REASONING_LEVELS.map((level) => ({ value: level, label: t(`reasoningLevels.${level}`) }))}
              onChange={(value) => setConfig({ reasoning_effort: value as ReasoningEffort })}
            />
            <span className="text-xs text-gray-500">{t("reasoningHint")}</span>
          </div>
          <label className="flex flex-col gap-1.5 text-sm font-medium text-gray-700">
            {t("outputLimit")}
            <input
              type="number"
              step={1}
              className={field}
              disabled={busy}
              aria-invalid={!is_valid_output_limit(limit)}
              placeholder={t("outputLimitPlaceholder")}
              value={limit === null || Number.isNaN(limit) ? "" : String(limit)}
              onChange={(e) => {
                const text = e.target.value;
                setConfig({
                  max_output_tokens: text === "" ? (e.target.validity.badInput ? Number.NaN : null) : Number(text),
                });
              }}
            />
          </label>
          {hasStoredKey && (
            <Button
              variant="secondary"
              className="self-start text-red-600"
              disabled={!inShell || busy}
              onClick={props.onDeleteKey}
            >
              {t("deleteKey")}
            </Button>
          )}
        </div>
      </details>
      {limitNote("form")}
      <div className="flex gap-3">
        <Button disabled={!inShell || busy} onClick={props.onSave}>
          {t("save")}
        </Button>
        {stored && !stored.is_builtin && (
          <Button
            variant="secondary"
            className="text-red-600"
            disabled={!inShell || busy}
            onClick={props.onDeleteProvider}
          >
            {t("deleteProvider")}
          </Button>
        )}
      </div>
    </form>
  );
}
