import { Plus, Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

const MAX_ENTRIES = 200;

interface Entry {
  id: number;
  text: string;
}

/** Proper nouns kept in this screen's memory only; nothing stores or uses the list yet. */
export default function DictionaryScreen() {
  const { t } = useTranslation(["dictionary", "common", "history"]);
  const [entries, setEntries] = useState<Entry[]>([{ id: 1, text: "Brevoscribe" }]);
  const [nextId, setNextId] = useState(2);

  const add = () => {
    if (entries.length >= MAX_ENTRIES) return;
    setEntries([{ id: nextId, text: "" }, ...entries]);
    setNextId(nextId + 1);
  };

  return (
    <PlaceholderScreen title={t("common:nav.dictionary")} screen="dictionary">
      <p className="mt-1 text-sm text-gray-500">{t("properDescription")}</p>
      <div className="mt-4 flex items-center gap-3">
        <Button size="sm" variant="secondary" onClick={add} disabled={entries.length >= MAX_ENTRIES}>
          <Plus size={14} aria-hidden />
          {t("add")}
        </Button>
        <span className="text-sm text-gray-500">{`${entries.length} / ${MAX_ENTRIES}`}</span>
        <Button size="sm" className="ml-auto">
          {t("save")}
        </Button>
      </div>
      <ul className="mt-4 flex flex-col gap-2">
        {entries.map((entry) => (
          <li key={entry.id} className="flex items-center gap-2">
            <input
              value={entry.text}
              placeholder={t("properPlaceholder")}
              aria-label={t("properPlaceholder")}
              onChange={(e) => setEntries(entries.map((x) => (x.id === entry.id ? { ...x, text: e.target.value } : x)))}
              className="h-9 flex-1 select-text rounded-lg border border-gray-200 bg-surface px-3 text-sm focus:border-primary"
            />
            <button
              type="button"
              aria-label={t("history:deleteShort")}
              onClick={() => setEntries(entries.filter((x) => x.id !== entry.id))}
              className="flex h-9 w-9 items-center justify-center rounded-lg text-gray-500 hover:bg-gray-100 hover:text-danger"
            >
              <Trash2 size={16} aria-hidden />
            </button>
          </li>
        ))}
      </ul>
    </PlaceholderScreen>
  );
}
