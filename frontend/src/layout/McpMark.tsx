/** The MCP mark: two interlocking strokes. */
export function McpMark({ size = 18 }: { size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden
    >
      <path d="M3.5 11.5 11.8 3.2a2.9 2.9 0 0 1 4.1 4.1L9.6 13.6" />
      <path d="M9.6 13.6l6.9-6.9a2.9 2.9 0 0 1 4.1 4.1l-8 8a1 1 0 0 0 0 1.4l1.6 1.6M13.7 5.3 7.4 11.6a2.9 2.9 0 0 0 4.1 4.1l6.3-6.3" />
    </svg>
  );
}
