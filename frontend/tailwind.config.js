/** Colours come from the theme tokens on the root element (light by default, dark under data-theme="dark"). */
const token = (name) => `rgb(var(--${name}) / <alpha-value>)`;
const scale = (family) =>
  Object.fromEntries([50, 100, 200, 300, 400, 500, 600, 700, 800, 900].map((s) => [s, token(`color-${family}-${s}`)]));

/** @type {import('tailwindcss').Config} */
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  darkMode: ["selector", '[data-theme="dark"]'],
  theme: {
    extend: {
      colors: {
        canvas: token("color-canvas"),
        surface: token("color-surface"),
        overlay: token("color-overlay"),
        primary: {
          DEFAULT: token("color-primary"),
          hover: token("color-primary-hover"),
          pressed: token("color-primary-pressed"),
        },
        danger: token("color-danger"),
        "success-solid": token("color-success-solid"),
        gray: scale("gray"),
        blue: scale("blue"),
        red: scale("red"),
        green: scale("green"),
        amber: scale("amber"),
        speaker: {
          orange: token("color-speaker-orange"),
          emerald: token("color-speaker-emerald"),
          violet: token("color-speaker-violet"),
          rose: token("color-speaker-rose"),
          cyan: token("color-speaker-cyan"),
          fuchsia: token("color-speaker-fuchsia"),
        },
      },
      fontFamily: {
        // Per language on the root element (styles/index.css): a Latin face, then the CJK face.
        sans: ["var(--font-sans)"],
      },
    },
  },
  plugins: [],
};
