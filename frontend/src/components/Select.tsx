import { ChevronDown } from "lucide-react";
import { useThemeStore } from "../stores/theme";

export interface SelectOption {
  value: string;
  label: string;
  disabled?: boolean;
}

export interface SelectProps {
  value: string;
  options: SelectOption[];
  onChange: (value: string) => void;
  label: string;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  compact?: boolean;
}

export function Select({
  value,
  options,
  onChange,
  label,
  placeholder,
  disabled,
  className = "",
  compact,
}: SelectProps) {
  const scheme = useThemeStore((s) => s.resolvedTheme);
  return (
    <div className={`relative ${compact ? "max-w-full" : "w-full"} ${className}`}>
      <select
        aria-label={label}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value)}
        style={{ colorScheme: scheme }}
        className="h-9 w-full appearance-none rounded-lg border border-gray-200 bg-surface pl-3 pr-8 text-sm text-gray-900 focus:border-primary disabled:cursor-not-allowed disabled:opacity-60"
      >
        {placeholder !== undefined && (
          <option value="" disabled>
            {placeholder}
          </option>
        )}
        {options.map((o) => (
          <option key={o.value} value={o.value} disabled={o.disabled}>
            {o.label}
          </option>
        ))}
      </select>
      <ChevronDown
        aria-hidden
        size={16}
        className="pointer-events-none absolute right-2.5 top-1/2 -translate-y-1/2 text-gray-400"
      />
    </div>
  );
}
