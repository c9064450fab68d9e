// The changes of one transcript reach the store in the order the user made them: each command
// is sent once the one before it has answered. Two requests in flight at once may be applied in
// either order (the back end runs commands side by side, and a request can be held on its way),
// and a paragraph save applied after a later replace would undo it. Reads of the transcript wait
// too, so a screen opened again shows what its earlier changes stored.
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
