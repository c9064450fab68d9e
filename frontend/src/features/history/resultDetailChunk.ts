// The record's screen is a chunk of its own. The history list fetches it while the user reads the
// list, so opening a record waits only for the record.
export const load_result_detail_screen = () => import("./ResultDetailScreen");
