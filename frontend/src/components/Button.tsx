import type { ButtonHTMLAttributes } from "react";

export type ButtonVariant = "primary" | "secondary";
export type ButtonSize = "md" | "sm";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

const VARIANTS: Record<ButtonVariant, string> = {
  primary:
    "bg-primary text-white hover:bg-primary-hover active:bg-primary-pressed disabled:opacity-70 disabled:hover:bg-primary",
  secondary: "border border-gray-300 text-gray-700 hover:bg-gray-50 disabled:opacity-60 disabled:hover:bg-transparent",
};

const SIZES: Record<ButtonSize, string> = {
  md: "h-10 min-w-[72px] px-4 rounded-lg",
  sm: "h-8 px-3 rounded-md",
};

export function Button({ variant = "primary", size = "md", type = "button", className = "", ...rest }: ButtonProps) {
  return (
    <button
      type={type}
      className={`inline-flex items-center justify-center gap-2 text-sm font-medium transition-colors disabled:cursor-not-allowed ${VARIANTS[variant]} ${SIZES[size]} ${className}`}
      {...rest}
    />
  );
}
