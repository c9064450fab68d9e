import { call_command, type SegmentTextEdit } from "../../bridge/commands";
import { CommandTimeoutError } from "../../bridge/errors";
import { in_order } from "./transcriptQueue";

// The changes the page makes to a transcript, sent through its queue, and what the store holds
// after each. A value is a segment's text ("text:" and its id) or speaker name ("speaker:" and its
// id).
//
// A change that gets no answer in time has failed for the page (its text stays a draft), yet it
// may still be made: the request may be on its way or waiting in the back end. When its answer
// comes late and says it was made, it landed after every change sent since, and may have
// overwritten one of them. So each value remembers which change last stored it: a late change
// whose values were stored again by a later change puts that later value back (sent like any
// change, at the end of the queue); a value nothing changed since is taken as stored. Either way
// a late answer is applied once, in the queue's order, and the store ends with the user's last
// values.

export type StoredValues = ReadonlyMap<string, string>;
type Listener = (values: StoredValues) => void;

interface Ledger {
  /** Numbers the changes in the order they are sent. */
  sent: number;
  /** Per value, the change that last stored it and what it stored. */
  stored: Map<string, { change: number; value: string }>;
  listeners: Set<Listener>;
}

const ledgers = new Map<string, Ledger>();

function ledger_of(taskId: string): Ledger {
  let ledger = ledgers.get(taskId);
  if (ledger === undefined) {
    ledger = { sent: 0, stored: new Map(), listeners: new Set() };
    ledgers.set(taskId, ledger);
  }
  return ledger;
}

const textKey = (id: string) => `text:${id}`;
const speakerKey = (id: string) => `speaker:${id}`;

/** Tells the screen showing the transcript what the store now holds. Returns the unsubscribe. */
export function on_stored(taskId: string, listener: Listener): () => void {
  const ledger = ledger_of(taskId);
  ledger.listeners.add(listener);
  return () => ledger.listeners.delete(listener);
}

/** The transcript is gone: nothing of it is put back. */
export function forget_transcript(taskId: string): void {
  const ledger = ledgers.get(taskId);
  if (ledger === undefined) return;
  ledger.stored.clear();
  ledger.sent += 1;
  ledger.listeners.clear();
  ledgers.delete(taskId);
}

function settle(ledger: Ledger, change: number, values: StoredValues): void {
  if (values.size === 0) return;
  for (const [key, value] of values) {
    const known = ledger.stored.get(key);
    if (known === undefined || known.change < change) ledger.stored.set(key, { change, value });
  }
  for (const listener of ledger.listeners) listener(values);
}

/**
 * Sends one change in the queue. `send` resolves with the values the store holds once it answers.
 * A time-out still rejects (the caller keeps its draft), and the late answer is looked at once it
 * comes.
 */
function change<T>(taskId: string, send: () => Promise<T>, valuesOf: (answer: T) => StoredValues): Promise<T> {
  return in_order(taskId, async () => {
    const ledger = ledger_of(taskId);
    ledger.sent += 1;
    const number = ledger.sent;
    try {
      const answer = await send();
      settle(ledger, number, valuesOf(answer));
      return answer;
    } catch (failure) {
      if (failure instanceof CommandTimeoutError) {
        failure.late.then(
          (answer) => void landed_late(taskId, ledger, number, valuesOf(answer as T)),
          () => undefined,
        );
      }
      throw failure;
    }
  });
}

function landed_late(taskId: string, ledger: Ledger, number: number, values: StoredValues): Promise<void> {
  // In the queue: every change sent before this answer came has settled by then.
  return in_order(taskId, async () => {
    if (ledgers.get(taskId) !== ledger) return;
    const taken = new Map<string, string>();
    const restore = new Map<string, string>();
    for (const [key, value] of values) {
      const known = ledger.stored.get(key);
      if (known === undefined || known.change < number) taken.set(key, value);
      // Stored again since: the same value (a retry) changes nothing, another one is put back.
      else if (known.value !== value) restore.set(key, known.value);
    }
    settle(ledger, number, taken);
    if (restore.size > 0) void put_back(taskId, restore).catch(() => undefined);
  });
}

/** Sends the values again, as one change for the texts and one per speaker name. */
async function put_back(taskId: string, values: StoredValues): Promise<void> {
  const edits: SegmentTextEdit[] = [];
  const byName = new Map<string, string[]>();
  for (const [key, value] of values) {
    if (key.startsWith("text:")) edits.push({ id: key.slice(5), text: value });
    else byName.set(value, [...(byName.get(value) ?? []), key.slice(8)]);
  }
  const sent: Promise<unknown>[] = [];
  if (edits.length > 0) sent.push(save_segment_texts(taskId, edits));
  for (const [name, segmentIds] of byName) sent.push(rename_speaker(taskId, segmentIds, name, false));
  await Promise.all(sent);
}

/** Stores new texts of a transcript's segments, after the changes before them. */
export function save_segment_texts(taskId: string, edits: SegmentTextEdit[]): Promise<void> {
  const values: StoredValues = new Map(edits.map((e) => [textKey(e.id), e.text]));
  return change(
    taskId,
    async () => {
      await call_command("update_transcription_segment_texts", { taskId, edits });
    },
    () => values,
  );
}

/** Renames a speaker, after the changes before it; resolves with the segments renamed. */
export function rename_speaker(
  taskId: string,
  segmentIds: string[],
  name: string,
  applyToAll: boolean,
): Promise<string[]> {
  return change(
    taskId,
    () => call_command("rename_transcription_speaker", { taskId, segmentIds, name, applyToAll }),
    (renamed) => new Map(renamed.map((id) => [speakerKey(id), name])),
  );
}

/** The changes `values` made to `segments`, as the screen applies them. */
export function apply_stored<S extends { id: string; text: string; speaker_name: string | null }>(
  segments: readonly S[],
  values: StoredValues,
): S[] {
  return segments.map((s) => {
    const text = values.get(textKey(s.id));
    const name = values.get(speakerKey(s.id));
    if (text === undefined && name === undefined) return s;
    return { ...s, text: text ?? s.text, speaker_name: name ?? s.speaker_name };
  });
}
