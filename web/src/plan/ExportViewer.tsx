// The exported audit report, shown as text the user can copy.
import { createSignal } from "solid-js";
import { use_dialog } from "../util/dialog";

export interface ExportShown {
  format: "Csv" | "Json";
  text: string;
}

export function ExportViewer(props: { shown: ExportShown; on_close(): void; opener?: HTMLElement }) {
  const [copied, set_copied] = createSignal(false);
  let dialog: HTMLDivElement | undefined;
  let copy_button: HTMLButtonElement | undefined;
  use_dialog({
    element: () => dialog,
    close: () => props.on_close(),
    initial: () => copy_button,
    opener: () => props.opener,
  });

  async function copy() {
    try {
      await navigator.clipboard.writeText(props.shown.text);
      set_copied(true);
    } catch (failure) {
      // The button stays as it was; the text can still be selected by hand.
      console.warn("[export] clipboard write failed:", failure);
    }
  }

  return (
    <div class="modal-backdrop">
      <div class="modal export-viewer" ref={dialog} role="dialog" aria-modal="true" aria-label="Exported report">
        <div class="export-head">
          <h2>{`${props.shown.format === "Csv" ? "CSV" : "JSON"} audit evidence`}</h2>
          <button type="button" class="button quiet" onClick={() => props.on_close()}>
            Close
          </button>
        </div>
        <p>The report opens here so you can copy it.</p>
        <pre class="export-text">{props.shown.text}</pre>
        <button type="button" class="button primary" ref={copy_button} onClick={() => void copy()}>
          {copied() ? "Copied" : "Copy to clipboard"}
        </button>
      </div>
    </div>
  );
}
