// What the provider form says when the back end refuses a value beyond one of its bounds.
import type { TFunction } from "i18next";
import type { FieldLimit } from "../../../bridge/errors";
import { current_ui_locale } from "../../../i18n";

/** Where the page shows a refusal: beside a field, beside a model's row, or below the form. */
export type LimitPlace = "name" | "api_base_url" | "api_key" | "models" | "form" | { row: number };

export function limit_place(limit: FieldLimit): LimitPlace {
  switch (limit.field) {
    case "name":
    case "api_base_url":
    case "api_key":
    case "models":
      return limit.field;
    case "model_id":
    case "model_name":
      return limit.index === undefined ? "models" : { row: limit.index };
    default:
      return "form";
  }
}

export function is_place(place: LimitPlace | null, wanted: LimitPlace): boolean {
  if (place === null) return false;
  if (typeof place === "object" || typeof wanted === "object") {
    return typeof place === "object" && typeof wanted === "object" && place.row === wanted.row;
  }
  return place === wanted;
}

/** The refusal in the page's language: the field by its label, and the bound. */
export function field_limit_text(t: TFunction, limit: FieldLimit): string {
  const bound = new Intl.NumberFormat(current_ui_locale()).format(limit.bound);
  const field =
    limit.field === "name"
      ? t("byok:name")
      : limit.field === "api_base_url"
        ? t("byok:apiAddress")
        : limit.field === "api_key"
          ? t("byok:apiKey")
          : t("byok:modelNumber", { number: (limit.index ?? 0) + 1 });
  if (limit.field === "providers") return t("byok:limit.maxProviders", { bound });
  if (limit.rule === "max_count_in_all") return t("byok:limit.maxModelsInAll", { bound });
  if (limit.rule === "max_count") return t("byok:limit.maxModels", { bound });
  if (limit.rule === "no_control_characters") return t("byok:limit.noControlCharacters", { field });
  return t("byok:limit.maxBytes", { field, bound });
}
