import { Check, Minus } from "lucide-react";
import { useLayoutEffect, useRef, type InputHTMLAttributes } from "react";

export interface CheckboxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type"> {
  indeterminate?: boolean;
}

export function Checkbox({ checked, indeterminate, className = "", ...rest }: CheckboxProps) {
  const on = Boolean(checked) || Boolean(indeterminate);
  const input = useRef<HTMLInputElement>(null);
  // Only the element's own indeterminate state is announced as mixed; it has no attribute, so it
  // is set on the element whenever it changes.
  useLayoutEffect(() => {
    if (input.current) input.current.indeterminate = Boolean(indeterminate);
  }, [indeterminate]);
  return (
    <span className={`relative inline-flex h-4 w-4 shrink-0 ${className}`}>
      <input
        ref={input}
        type="checkbox"
        checked={Boolean(checked)}
        className="peer absolute inset-0 m-0 cursor-pointer opacity-0 disabled:cursor-not-allowed"
        {...rest}
      />
      <span
        aria-hidden
        className={`pointer-events-none flex h-4 w-4 items-center justify-center rounded border peer-focus-visible:outline peer-focus-visible:outline-2 peer-focus-visible:outline-offset-2 peer-focus-visible:outline-blue-600 ${
          on ? "border-primary bg-primary text-white" : "border-gray-300 bg-transparent"
        }`}
      >
        {indeterminate ? <Minus size={12} strokeWidth={3} /> : checked ? <Check size={12} strokeWidth={3} /> : null}
      </span>
    </span>
  );
}
