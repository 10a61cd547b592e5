// Theme and density: read from storage (normalised and written back) and set on the document element.
import { createSignal } from "solid-js";
import { KEYS, load_density, load_theme, write_text, type Density, type Theme } from "../util/storage";

export function create_display_settings(root: HTMLElement = document.documentElement) {
  const [theme, set_theme_signal] = createSignal<Theme>(load_theme());
  const [density, set_density_signal] = createSignal<Density>(load_density());
  root.dataset.theme = theme();
  root.dataset.density = density();

  return {
    theme,
    density,
    set_theme(next: Theme) {
      set_theme_signal(next);
      write_text(KEYS.theme, next);
      root.dataset.theme = next;
    },
    set_density(next: Density) {
      set_density_signal(next);
      write_text(KEYS.density, next);
      root.dataset.density = next;
    },
  };
}

export type DisplaySettings = ReturnType<typeof create_display_settings>;
