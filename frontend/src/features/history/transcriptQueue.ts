// The changes of one transcript reach the store in the order the user made them: each command
// is sent once the one before it has answered. Two requests in flight at once may be applied in
// either order (the back end runs commands side by side, and a request can be held on its way),
// and a paragraph save applied after a later replace would undo it. Every read of the transcript
// waits too, so what it reads holds the changes made before it.
//
// A command that gets no answer within its limit (see `command_limit_ms`) fails, and the queue
// goes on: one lost request never holds the transcript. What its late answer means is the
// business of `transcriptChanges.ts`.
//
// Kept per page rather than per screen: a save may still be on its way when the user leaves the
// transcript and comes back.
const tails = new Map<string, Promise<void>>();

/** Runs `command` after every command queued before it for `taskId` has settled. */
export function in_order<T>(taskId: string, command: () => Promise<T>): Promise<T> {
  const before = tails.get(taskId) ?? Promise.resolve();
  const result = before.then(command);
  const tail = result.then(
    () => undefined,
    () => undefined,
  );
  tails.set(taskId, tail);
  void tail.then(() => {
    if (tails.get(taskId) === tail) tails.delete(taskId);
  });
  return result;
}

/**
 * Runs `read` once every change queued so far for `taskId` has settled, without holding the
 * changes queued after it: an export or a generation may take long, and the user edits meanwhile.
 */
export function after_changes<T>(taskId: string, read: () => Promise<T>): Promise<T> {
  return (tails.get(taskId) ?? Promise.resolve()).then(read);
}

/** Runs `read` once every change queued so far, of any transcript, has settled (a search reads them all). */
export function after_all_changes<T>(read: () => Promise<T>): Promise<T> {
  return Promise.all(tails.values()).then(read);
}
