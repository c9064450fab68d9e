import { useEffect, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";

interface Entry {
  element: HTMLElement;
  text: string;
}

/** The headings of the first level among h1, h2, h3 that has at least two of them. */
export function outline_entries(container: HTMLElement): Entry[] {
  for (const level of ["h1", "h2", "h3"]) {
    const entries = [...container.querySelectorAll<HTMLElement>(`.ai-markdown ${level}`)]
      .map((element) => ({ element, text: (element.textContent ?? "").trim() }))
      .filter((e) => e.text !== "");
    if (entries.length >= 2) return entries;
  }
  return [];
}

function current_index(area: HTMLElement, entries: Entry[]): number {
  if (area.scrollTop > 0 && area.scrollTop + area.clientHeight >= area.scrollHeight - 1) return entries.length - 1;
  const top = area.getBoundingClientRect().top;
  let current = 0;
  entries.forEach((e, i) => {
    if (e.element.getBoundingClientRect().top - top <= 24) current = i;
  });
  return current;
}

/** A rail of the document's headings at the right edge of the scroll area. */
export function AiOutlineNav({
  area,
  content,
  onVisibleChange,
}: {
  area: RefObject<HTMLDivElement | null>;
  /** The Markdown shown; the outline is collected again after each change. */
  content: string;
  onVisibleChange: (visible: boolean) => void;
}) {
  const { t } = useTranslation("ai");
  const [entries, setEntries] = useState<Entry[]>([]);
  const [current, setCurrent] = useState(0);
  const [expanded, setExpanded] = useState(false);

  useEffect(() => {
    const el = area.current;
    const next = el ? outline_entries(el) : [];
    setEntries(next);
    onVisibleChange(next.length > 1);
    if (el && next.length > 1) setCurrent(current_index(el, next));
  }, [area, content, onVisibleChange]);

  useEffect(() => {
    const el = area.current;
    if (!el || entries.length < 2) return;
    const onScroll = () => setCurrent(current_index(el, entries));
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, [area, entries]);

  if (entries.length < 2) return null;

  const go = (entry: Entry) => {
    const el = area.current;
    if (el) {
      const offset = entry.element.getBoundingClientRect().top - el.getBoundingClientRect().top;
      el.scrollTo({ top: el.scrollTop + offset - 20, behavior: "smooth" });
    }
    setExpanded(false);
  };

  return (
    <nav
      aria-label={t("outline")}
      data-ai-outline=""
      className="absolute right-2 top-1/2 z-10 -translate-y-1/2"
      onPointerEnter={() => setExpanded(true)}
      onPointerLeave={() => setExpanded(false)}
      onFocus={() => setExpanded(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setExpanded(false);
      }}
    >
      {expanded ? (
        <ul className="max-h-[60vh] w-[16rem] overflow-y-auto rounded-lg border border-gray-200 bg-overlay p-1 shadow-md">
          {entries.map((entry, i) => (
            <li key={i}>
              <button
                type="button"
                title={entry.text}
                onClick={() => go(entry)}
                className={`block w-full truncate rounded px-2 py-1 text-left text-xs hover:bg-gray-100 ${i === current ? "text-blue-600" : "text-gray-700"}`}
              >
                {entry.text}
              </button>
            </li>
          ))}
        </ul>
      ) : (
        <button
          type="button"
          aria-label={t("outline")}
          onClick={() => setExpanded(true)}
          className="flex flex-col items-end gap-2 p-1"
        >
          {entries.map((_, i) => (
            <span key={i} className={`block h-[2px] w-2 ${i === current ? "bg-gray-700" : "bg-gray-300"}`} />
          ))}
        </button>
      )}
    </nav>
  );
}
