import i18next from "i18next";

const INTERNAL_CODE = "400900";
const LITERAL_FALLBACK = "Operation failed";
const NO_ANSWER_TEXT = "The program did not answer in time";
// What the shell answers when it has no window to hang a file or message dialog on: a browser
// connected to a back end without the desktop window. Not an internal error, so not shown as one.
const NO_DIALOG_REFUSAL = "dialogs are not available without a display";

/**
 * The field of a form a refusal names and the limit it passed (the back end's "details"): `rule`
 * is "max_bytes", "max_count", "max_count_in_all" or "no_control_characters"; `index` is the row
 * of a field of a list.
 */
export interface FieldLimit {
  field: string;
  rule: string;
  bound: number;
  index?: number;
}

/** A failed back-end command, whatever the channel rejected with. */
export class AppCommandError extends Error {
  readonly code: string;
  readonly fallbackMessage?: string;
  readonly fieldLimit?: FieldLimit;

  constructor(code: string, fallbackMessage?: string, fieldLimit?: FieldLimit) {
    super(fallbackMessage ?? code);
    this.name = "AppCommandError";
    this.code = code;
    this.fallbackMessage = fallbackMessage;
    this.fieldLimit = fieldLimit;
  }
}

/**
 * No answer came within the command's limit. The command may still be made: `late` settles with
 * its answer if one ever comes (it never rejects with this error again).
 */
export class CommandTimeoutError extends AppCommandError {
  readonly command: string;
  readonly late: Promise<unknown>;

  constructor(command: string, limitMs: number, late: Promise<unknown>) {
    super(INTERNAL_CODE, `${command}: no answer within ${limitMs} ms`);
    this.name = "CommandTimeoutError";
    this.command = command;
    this.late = late;
    // Nobody may be waiting for a late refusal: it is not an unhandled one.
    late.catch(() => undefined);
  }
}

interface ErrorShape {
  code: string;
  message?: string;
  fieldLimit?: FieldLimit;
}

function read_field_limit(value: unknown): FieldLimit | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const { field, rule, bound, index } = value as Record<string, unknown>;
  if (typeof field !== "string" || typeof rule !== "string" || typeof bound !== "number") return undefined;
  return { field, rule, bound, ...(typeof index === "number" ? { index } : {}) };
}

/** Reads any non-null object whose code is a string or a finite number. */
export function read_error_shape(value: unknown): ErrorShape | null {
  if (value instanceof AppCommandError) {
    return { code: value.code, message: value.fallbackMessage, fieldLimit: value.fieldLimit };
  }
  if (typeof value !== "object" || value === null) return null;
  const raw = (value as { code?: unknown }).code;
  if (typeof raw === "string" || (typeof raw === "number" && Number.isFinite(raw))) {
    const { message, details } = value as { message?: unknown; details?: unknown };
    const fieldLimit = read_field_limit(details);
    return {
      code: String(raw),
      message: typeof message === "string" ? message : undefined,
      ...(fieldLimit ? { fieldLimit } : {}),
    };
  }
  return null;
}

export function to_app_command_error(failure: unknown): AppCommandError {
  if (failure instanceof AppCommandError) return failure;
  const shape = read_error_shape(failure);
  if (shape) return new AppCommandError(shape.code, shape.message, shape.fieldLimit);
  // The raw text is kept, so that a known refusal can still be told apart from other failures.
  if (typeof failure === "string" && failure.trim() !== "") return new AppCommandError(INTERNAL_CODE, failure);
  return new AppCommandError(INTERNAL_CODE, command_error_text(failure));
}

export function error_code_of(failure: unknown): string | null {
  return read_error_shape(failure)?.code ?? null;
}

/** The field and limit a refusal names, if it names one. */
export function field_limit_of(failure: unknown): FieldLimit | null {
  return read_error_shape(failure)?.fieldLimit ?? null;
}

function fallback_text(): string {
  if (!i18next.isInitialized) return LITERAL_FALLBACK;
  return i18next.t("fallback", { ns: "errors", defaultValue: LITERAL_FALLBACK });
}

/** The text shown to the user for a failure. */
export function command_error_text(failure: unknown): string {
  if (failure instanceof CommandTimeoutError) {
    return i18next.isInitialized ? i18next.t("noAnswer", { ns: "errors" }) : NO_ANSWER_TEXT;
  }
  const shape = read_error_shape(failure);
  if (shape?.message === NO_DIALOG_REFUSAL || failure === NO_DIALOG_REFUSAL) {
    return i18next.isInitialized ? i18next.t("dialogUnavailable", { ns: "common" }) : NO_DIALOG_REFUSAL;
  }
  if (shape) {
    if (i18next.isInitialized && i18next.exists(shape.code, { ns: "errors" })) {
      return i18next.t(shape.code, { ns: "errors" });
    }
    const trimmed = shape.message?.trim() ?? "";
    return trimmed !== "" ? trimmed : fallback_text();
  }
  if (failure instanceof Error && failure.message !== "") return failure.message;
  if (typeof failure === "string" && failure.trim() !== "") return failure;
  return fallback_text();
}

/** A failure as a log field value. */
export function error_message_of(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  const shape = read_error_shape(value);
  if (shape) return shape.message !== undefined ? `${shape.code} ${shape.message}` : shape.code;
  try {
    return typeof value === "object" && value !== null ? JSON.stringify(value) : String(value);
  } catch {
    return String(value);
  }
}
