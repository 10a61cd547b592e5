// The header: product mark and title, the library chip, header figures and the display settings.
import { Show } from "solid-js";
import { format_bytes } from "../util/format_bytes";
import { DENSITIES, THEMES, type Density, type Theme } from "../util/storage";
import { Icon } from "../util/icons";
import type { ShellState } from "./shell_state";
import type { DisplaySettings } from "./theme";

const THEME_LABELS: Record<Theme, string> = { system: "System", light: "Light", dark: "Dark" };
const DENSITY_LABELS: Record<Density, string> = { comfortable: "Comfortable", compact: "Compact" };

export function Header(props: { shell: ShellState; display: DisplaySettings; on_about(): void }) {
  const shell = props.shell;
  const shown_root = () => shell.library()?.root ?? "";
  return (
    <header class="app-header">
      <div class="brand">
        <span class="brand-mark">
          <Icon name="mark" />
        </span>
        <span class="brand-title">Quendry Photo Cleaner</span>
      </div>
      <Show when={shell.library()}>
        <button
          type="button"
          class="library-chip"
          disabled={shell.plan_running()}
          title={`${shown_root()}\n\nClick to choose a different folder`}
          onClick={() => shell.choose_library()}
        >
          <Icon name="folder" />
          <span class="library-chip-root path">{shown_root()}</span>
          <span class="library-chip-change">Change</span>
        </button>
      </Show>
      <Show when={shell.header_stats()}>
        {(stats) => (
          <div class="header-stats">
            <span class="stat-ready">
              {`${stats().readyBytes === null ? "…" : format_bytes(stats().readyBytes!)} ready`}
            </span>
            <Show when={stats().needsVerifyBytes !== null}>
              <span class="stat-verify">
                <Icon name="clock" />
                {`${format_bytes(stats().needsVerifyBytes!)} needs verification`}
              </span>
            </Show>
          </div>
        )}
      </Show>
      <div class="header-controls" role="group" aria-label="Display settings">
        <button type="button" class="button quiet about-button" title="Version and app details" onClick={() => props.on_about()}>
          <span class="about-wide">{shell.version() ? `v${shell.version()!.version}` : "About"}</span>
          <span class="about-narrow">
            <Icon name="info" />
            <span class="visually-hidden">ⓘ</span>
          </span>
        </button>
        <label class="select-label">
          <span class="visually-hidden">Theme</span>
          <select
            class="select"
            aria-label="Theme"
            value={props.display.theme()}
            onChange={(event) => props.display.set_theme(event.currentTarget.value as Theme)}
          >
            {THEMES.map((theme) => (
              <option value={theme}>{THEME_LABELS[theme]}</option>
            ))}
          </select>
        </label>
        <label class="select-label">
          <span class="visually-hidden">Density</span>
          <select
            class="select"
            aria-label="Density"
            value={props.display.density()}
            onChange={(event) => props.display.set_density(event.currentTarget.value as Density)}
          >
            {DENSITIES.map((density) => (
              <option value={density}>{DENSITY_LABELS[density]}</option>
            ))}
          </select>
        </label>
      </div>
    </header>
  );
}
