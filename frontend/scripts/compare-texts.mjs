#!/usr/bin/env node
// Compares the texts a Markdown reference document quotes for translation keys with the
// translation tables, and prints every difference.
//
//   node scripts/compare-texts.mjs <document.md> [--verbose] [--unpaired]
//
// The document names keys in backticks (`ns:key`, or `key` where the text says which namespace
// it is in) and quotes texts in double quotes. A text counts as quoted for a key when it is written
//   - right after the key: `ns:key` ("Text"), `ns:key` "Text", (`ns:key`, "Text"), `ns:key` is "Text";
//   - right before it: "Text" (`ns:key`, ...);
//   - after a key prefix, word by word: `ns:prefix.` + code: a "Text A", b "Text B", or
//     `ns:prefix.<x>` ("A", "B" for a, b), or after "in this order: a, b" `prefix.<x>` ("A", "B");
//   - before the keys: a ("Text A"), b ("Text B") ... `ns:prefix.a` and `ns:prefix.b`;
//   - in parentheses a little after the key in the same sentence, or after "reads" ("near");
//   - beside a six-digit error code: 415011 "Text", 415005 ("Text");
//   - in a table with a key (or error code) column and a "text", "en", "English ..." or locale column.
// --unpaired lists the quotes that look like texts for people but were paired with no key.
// Exit status: 0 without differences, 1 with differences, 2 on a usage error.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";

const LOCALES = ["en", "zh-Hans", "zh-Hant", "ja", "ko"];
const localeDir = join(dirname(fileURLToPath(import.meta.url)), "../src/i18n/locales");

// The tables are TypeScript modules that import only types: transpiled they load on their own.
async function load_table(locale) {
  const source = readFileSync(join(localeDir, `${locale}.ts`), "utf8");
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  const module = await import(`data:text/javascript;base64,${Buffer.from(outputText).toString("base64")}`);
  return module.default;
}

const QUOTE = /"([^"\n]*)"/g;
const CODE = /^\d{6}$/;

// Looks like a text shown to people, not a code, a path or a log event.
const looks_like_text = (text) =>
  /\p{L}/u.test(text) && !text.startsWith("[") && (/\s|\{\{|[^\p{ASCII}]/u.test(text) || /^[A-Z]/.test(text));

const is_prefix = (key) => key.endsWith(".") || /<[\w-]+>$/.test(key);
const prefix_of = (key) => (key.endsWith(".") ? key : key.replace(/<[\w-]+>$/, ""));

// A block is a paragraph, one list item or one table row, with hard-wrapped lines joined.
function blocks_of(lines) {
  const out = [];
  let part = "";
  let current = null;
  const flush = () => {
    if (current) out.push(current);
    current = null;
  };
  lines.forEach((line, index) => {
    const heading = /^#+\s+(?:Part\s+)?([^:]+)/.exec(line);
    if (heading) {
      flush();
      part = heading[1].trim();
      out.push({ part, line: index + 1, text: "", heading: true });
      return;
    }
    if (line.trim() === "") return flush();
    const row = line.trimStart().startsWith("|");
    const starts = row || /^\s*(?:[-*]|\d+\.|[a-z]\.)\s/.test(line) || (current && current.row);
    if (starts || !current) {
      flush();
      current = { part, line: index + 1, text: line.trim(), row };
    } else {
      current.text += " " + line.trim();
    }
  });
  flush();
  return out;
}

class Pairing {
  constructor(english) {
    this.english = english;
    this.pairs = [];
    this.unpaired = [];
    this.namespace = null; // the namespace the text names for keys written without one
    this.lastPrefix = null; // the last key prefix of the current section
  }

  has(key) {
    const [namespace, path] = [key.slice(0, key.indexOf(":")), key.slice(key.indexOf(":") + 1)];
    const table = this.english[namespace] ?? {};
    return path in table || `${path}_one` in table || `${path}_other` in table;
  }

  // Keys of a text: `ns:key`, and `a.b` when a namespace is known and English has keys under `a.`.
  keys_in(text) {
    const keys = [];
    for (const m of text.matchAll(/`([^`\s]+)`/g)) {
      let key = null;
      if (/^[a-z]+:[\w.<>-]+$/.test(m[1]) && m[1].split(":")[0] in this.english) key = m[1];
      else if (this.namespace && /^\w[\w.<>-]*$/.test(m[1])) {
        const keys = Object.keys(this.english[this.namespace]);
        const head = m[1].includes(".") ? m[1].slice(0, m[1].indexOf(".") + 1) : null;
        if (keys.includes(m[1]) || (head && keys.some((k) => k.startsWith(head)))) key = `${this.namespace}:${m[1]}`;
      }
      if (key) keys.push({ key, start: m.index, end: m.index + m[0].length });
    }
    return keys;
  }

  of_text(block) {
    const { text } = block;
    const keys = this.keys_in(text);
    // A paragraph without keys may go on with the words of the last key prefix before it
    // ("chip text `ns:prefix.<code>`" ... "English chip texts: zh "Chinese", en "English"");
    // only words that make a known key count there.
    const carried = keys.length === 0 && this.lastPrefix && !block.row;
    if (carried) keys.push({ key: this.lastPrefix, start: 0, end: 0 });
    const prefixes = keys.filter((k) => is_prefix(k.key));
    if (prefixes.length > 0) this.lastPrefix = prefixes.at(-1).key;
    const quotes = [...text.matchAll(QUOTE)].map((m) => ({ text: m[1], start: m.index, end: m.index + m[0].length }));
    const used = new Set();
    // `at` is any offset inside the quote.
    const add = (key, at, how) => {
      if (carried && !this.has(key)) return;
      const quote = quotes.find((q) => q.start <= at && at < q.end);
      if (!quote || used.has(quote.start)) return;
      used.add(quote.start);
      this.pairs.push({ ...block, key, locale: "en", quoted: quote.text, how });
    };

    for (const k of keys) {
      const after = text.slice(k.end);
      if (is_prefix(k.key)) {
        // `ns:prefix.<x>` ("A", "B" for a, b), or "in this order: a, b; ... `prefix.<x>` ("A", "B")"
        const list = /^\s*\(((?:"[^"]*",?\s*)+)(?:for ([\w\s,-]+?))?\)/.exec(after);
        if (list) {
          const texts = [...list[1].matchAll(QUOTE)];
          const named = list[2] ?? /in this order: ([\w\s,-]+?)[;.]/.exec(text.slice(0, k.start))?.[1] ?? "";
          const words = named.split(/,\s*|\s+and\s+/).map((w) => w.trim());
          const offset = k.end + after.indexOf(list[1]);
          if (texts.length === words.length)
            texts.forEach((m, i) => add(prefix_of(k.key) + words[i], offset + m.index, "listed"));
        }
        // `ns:prefix.` + code: word "Text", word "Text" ...
        for (const m of after.matchAll(/(?:^|[\s,:;(])([\w][\w.-]*)\s+\(?"([^"]*)"/g))
          if (looks_like_text(m[2])) add(prefix_of(k.key) + m[1], k.end + m.index + m[0].length - 1, "prefix");
        continue;
      }
      // After a comma the text belongs to the key only inside the same parentheses or phrase:
      // (`ns:key`, "Text") or `ns:key`, "Text"; but not `ns:key`, "Other" disabled.
      const direct = /^\s*(?:(?:\(|,|is\b|shows\b)\s*)*"([^"]*)"/.exec(after);
      const comma = direct && /^\s*,/.test(after);
      const closed = comma && (text[k.start - 1] === "(" || /^[);,]/.test(after.slice(direct[0].length)));
      if (direct && (!comma || closed)) add(k.key, k.end + direct[0].length - 1, "direct");
    }

    for (const q of quotes) {
      if (used.has(q.start)) continue;
      const before = text.slice(0, q.start);
      // "Text" (`ns:key`, ...)
      const next = keys.find((k) => k.start > q.end && /^\s*\(\s*$/.test(text.slice(q.end, k.start)));
      if (next && !is_prefix(next.key)) {
        add(next.key, q.start, "before");
        continue;
      }
      // "Text" (ja): a locale's text of the key before it.
      const locale = /^\s*\(([\w-]+)\)/.exec(text.slice(q.end))?.[1];
      const owner = keys.filter((k) => k.end <= q.start).at(-1);
      if (LOCALES.includes(locale) && owner && !is_prefix(owner.key)) {
        used.add(q.start);
        this.pairs.push({ ...block, key: owner.key, locale, quoted: q.text, how: "locale" });
        continue;
      }
      // 415011 "Text", 415005 ("Text"), 408900, "Text", Code "408006" shows "Text"
      const code = /\b"?(\d{6})"?\s*(?:,|\(|shows)?\s*$/.exec(before)?.[1];
      // A code beside a Chinese text quotes the back end's own message, which no table holds.
      if (code && looks_like_text(q.text) && !/\p{Script=Han}/u.test(q.text)) {
        add(`errors:${code}`, q.start, "code");
        continue;
      }
      // word ("Text") ... `ns:prefix.word`: the keys come after the texts.
      const word = /([\w-]+)\s*\(?\s*$/.exec(before)?.[1];
      const later = word && keys.find((k) => k.start > q.start && k.key.endsWith(`.${word}`));
      if (later) add(later.key, q.start, "before");
    }

    // ("Text") or (plural forms "A" / "B") a little after the key in the same sentence, or the
    // text a key "reads".
    for (const q of quotes) {
      if (used.has(q.start) || !looks_like_text(q.text)) continue;
      const earlier = keys.filter((k) => k.end <= q.start).at(-1);
      if (!earlier || is_prefix(earlier.key)) continue;
      const between = text.slice(earlier.end, q.start);
      const group = between.lastIndexOf("(");
      const reads = /\breads\s+$/.test(between);
      const inGroup = group >= 0 && !between.slice(group).includes(")") && q.start - earlier.end < 160;
      const outside = group >= 0 ? between.slice(0, group) : between;
      if (reads || (inGroup && !outside.includes('"') && !/[.;]\s/.test(outside))) add(earlier.key, q.start, "near");
    }
    for (const q of quotes)
      if (!used.has(q.start) && looks_like_text(q.text)) this.unpaired.push({ ...block, quoted: q.text });
  }

  of_table(rows) {
    const header = rows[0].text
      .replace(/^\||\|$/g, "")
      .split("|")
      .map((cell) => cell.trim().toLowerCase());
    const keyColumn = Math.max(
      0,
      header.findIndex((h) => /\bkey\b/.test(h)),
    );
    const textColumns = new Map();
    header.forEach((name, column) => {
      if (column === keyColumn) return;
      if (/^(?:text|texts|en|english(?: \w+)?)$/.test(name)) textColumns.set(column, "en");
      const locale = LOCALES.find((l) => l.toLowerCase() === name);
      if (locale) textColumns.set(column, locale);
    });
    for (const row of rows.slice(2)) {
      const cells = row.text
        .replace(/^\||\|$/g, "")
        .split("|")
        .map((cell) => cell.trim());
      const keyCell = cells[keyColumn] ?? "";
      const codes = keyCell.replace(/`/g, "").split(/,\s*/);
      const keys = codes.every((c) => CODE.test(c))
        ? codes.map((c) => `errors:${c}`)
        : this.keys_in(keyCell).map((k) => k.key);
      const others = cells.filter((_, i) => i !== keyColumn);
      const texts = others.flatMap((cell) => [...cell.matchAll(QUOTE)].map((m) => m[1]));
      if (keys.length === 1 && textColumns.size > 0 && !is_prefix(keys[0])) {
        for (const [column, locale] of textColumns)
          for (const m of (cells[column] ?? "").matchAll(QUOTE))
            this.pairs.push({ ...row, key: keys[0], locale, quoted: m[1], how: "table" });
      } else if (keys.length > 0 && keys.every((k) => k.startsWith("errors:")) && texts.length === keys.length) {
        keys.forEach((key, i) => this.pairs.push({ ...row, key, locale: "en", quoted: texts[i], how: "table" }));
      } else {
        this.of_text({ ...row, text: cells.join(" | ") });
      }
    }
  }

  of_document(lines) {
    const all = blocks_of(lines);
    for (let i = 0; i < all.length; i++) {
      const block = all[i];
      if (block.heading) {
        this.namespace = null;
        this.lastPrefix = null;
        continue;
      }
      if (block.row) {
        const rows = [block];
        while (all[i + 1]?.row && all[i + 1].line === rows.at(-1).line + 1) rows.push(all[++i]);
        this.of_table(rows);
        continue;
      }
      const named = /namespace `([a-z]+)`/.exec(block.text)?.[1];
      if (named && named in this.english) this.namespace = named;
      this.of_text(block);
    }
  }
}

// A text may nest another key, as $t(ns:key); the document quotes what the reader sees.
function resolve(tables, locale, text, depth) {
  if (depth > 4) return text;
  return text.replace(/\$t\(([a-z]+:[^)]+)\)/g, (whole, key) => {
    const found = lookup(tables, locale, key, depth + 1);
    return found ? found[0] : whole;
  });
}

// The texts of a key (both plural forms for a key quoted without its suffix), or null.
function lookup(tables, locale, key, depth = 0) {
  const colon = key.indexOf(":");
  const namespace = tables[locale][key.slice(0, colon)];
  if (!namespace) return null;
  const path = key.slice(colon + 1);
  const paths = path in namespace ? [path] : [`${path}_one`, `${path}_other`].filter((p) => p in namespace);
  if (paths.length === 0) return null;
  const texts = paths.map((p) => namespace[p]);
  return [...texts, ...texts.map((t) => resolve(tables, locale, t, depth)).filter((t) => !texts.includes(t))];
}

async function main() {
  const args = process.argv.slice(2);
  const path = args.find((a) => !a.startsWith("--"));
  if (!path) {
    console.error("usage: node scripts/compare-texts.mjs <document.md> [--verbose] [--unpaired]");
    process.exit(2);
  }
  const tables = Object.fromEntries(await Promise.all(LOCALES.map(async (l) => [l, await load_table(l)])));
  const pairing = new Pairing(tables.en);
  pairing.of_document(readFileSync(path, "utf8").split("\n"));

  let same = 0;
  const different = [];
  const unknown = [];
  for (const pair of pairing.pairs) {
    const texts = lookup(tables, pair.locale, pair.key);
    if (!texts) unknown.push(pair);
    // The document may quote a nesting text as written or as shown.
    else if (texts.includes(pair.quoted)) {
      same++;
      if (args.includes("--verbose")) console.log(`same: ${pair.part}, line ${pair.line}, ${pair.key} [${pair.how}]`);
    } else different.push({ ...pair, texts });
  }
  for (const pair of different) {
    console.log(`${pair.part}, line ${pair.line}, ${pair.locale} ${pair.key} [${pair.how}]`);
    console.log(`    quoted: ${JSON.stringify(pair.quoted)}`);
    console.log(`    table:  ${pair.texts.map((t) => JSON.stringify(t)).join(" / ")}`);
  }
  for (const pair of unknown)
    console.log(
      `${pair.part}, line ${pair.line}, no ${pair.locale} key ${pair.key} [${pair.how}]: ${JSON.stringify(pair.quoted)}`,
    );
  if (args.includes("--unpaired"))
    for (const u of pairing.unpaired) console.log(`unpaired: ${u.part}, line ${u.line}: ${JSON.stringify(u.quoted)}`);
  const total = pairing.pairs.length;
  console.log(`${total} quoted texts: ${same} same, ${different.length} different, ${unknown.length} without a key`);
  process.exit(different.length + unknown.length > 0 ? 1 : 0);
}

await main();
