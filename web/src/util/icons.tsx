// The page's icons: inline drawings on a 20 × 20 view box, stroked in the current colour.
import type { JSX } from "solid-js";

const PATHS: Record<string, () => JSX.Element> = {
  mark: () => (
    <>
      <rect x="3" y="4" width="10" height="10" rx="2" />
      <rect x="7" y="7" width="10" height="10" rx="2" />
      <path d="M10 12.5l1.6 1.6 3-3.2" />
    </>
  ),
  folder: () => <path d="M2.75 6.25a1.5 1.5 0 0 1 1.5-1.5h3.5l1.75 1.75h6.25a1.5 1.5 0 0 1 1.5 1.5v6.75a1.5 1.5 0 0 1-1.5 1.5H4.25a1.5 1.5 0 0 1-1.5-1.5z" />,
  "folder-open": () => (
    <>
      <path d="M2.75 14.5V6.25a1.5 1.5 0 0 1 1.5-1.5h3.5l1.75 1.75h5.25a1.5 1.5 0 0 1 1.5 1.5V9" />
      <path d="M2.75 14.5l2.1-4.6a1.5 1.5 0 0 1 1.37-.9h10.53l-2.3 5.5a1.5 1.5 0 0 1-1.38.9H4.25a1.5 1.5 0 0 1-1.5-.9z" />
    </>
  ),
  sparkle: () => <path d="M10 3v3.5M10 13.5V17M3 10h3.5M13.5 10H17M5.6 5.6l2 2M12.4 12.4l2 2M14.4 5.6l-2 2M7.6 12.4l-2 2" />,
  clock: () => (
    <>
      <circle cx="10" cy="10" r="7" />
      <path d="M10 6.25V10l2.5 1.75" />
    </>
  ),
  info: () => (
    <>
      <circle cx="10" cy="10" r="7" />
      <path d="M10 9v4.5M10 6.5v.01" />
    </>
  ),
  alert: () => (
    <>
      <path d="M10 3.25l7.25 12.5H2.75z" />
      <path d="M10 8.25v3.5M10 14v.01" />
    </>
  ),
  close: () => <path d="M5.5 5.5l9 9M14.5 5.5l-9 9" />,
  swap: () => <path d="M4 7h11l-3-3M16 13H5l3 3" />,
};

export function Icon(props: { name: keyof typeof PATHS | string; title?: string }) {
  return (
    <svg
      class="bv-icon"
      viewBox="0 0 20 20"
      width="20"
      height="20"
      fill="none"
      stroke="currentColor"
      stroke-width="1.5"
      stroke-linecap="round"
      stroke-linejoin="round"
      aria-hidden={props.title ? undefined : "true"}
      role={props.title ? "img" : undefined}
    >
      {props.title ? <title>{props.title}</title> : null}
      {(PATHS[props.name] ?? PATHS.info)()}
    </svg>
  );
}
