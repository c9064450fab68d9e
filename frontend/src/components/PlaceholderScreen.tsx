import type { ReactNode } from "react";

/** Frame of a screen whose content arrives with a later change. */
export function PlaceholderScreen({
  title,
  screen,
  children,
}: {
  title: string;
  screen: string;
  children?: ReactNode;
}) {
  return (
    <section
      data-screen={screen}
      aria-labelledby={`${screen}-title`}
      className="flex min-h-0 flex-1 flex-col overflow-y-auto px-8 py-6"
    >
      <h1 id={`${screen}-title`} className="text-xl font-semibold text-gray-900">
        {title}
      </h1>
      {children}
    </section>
  );
}
