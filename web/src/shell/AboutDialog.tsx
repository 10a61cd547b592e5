// The About dialog: the version read from the running program and its identifier.
import { onCleanup, onMount } from "solid-js";
import type { AppVersionDto } from "../native/records";

export function AboutDialog(props: { version: AppVersionDto | null; on_close(): void }) {
  let close_button: HTMLButtonElement | undefined;
  const on_key = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      props.on_close();
    }
  };
  onMount(() => {
    document.addEventListener("keydown", on_key);
    close_button?.focus();
  });
  onCleanup(() => document.removeEventListener("keydown", on_key));

  return (
    <div
      class="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) props.on_close();
      }}
    >
      <div class="modal card" role="dialog" aria-modal="true" aria-label="About Quendry Photo Cleaner">
        <h2 class="display">Quendry Photo Cleaner</h2>
        <p class="about-version">{`Version ${props.version?.version ?? "unknown"}`}</p>
        <p>
          Finds duplicate photos and moves the copies you choose to the Trash. Nothing is ever deleted without your
          approval, and every group keeps at least one file.
        </p>
        <dl class="facts">
          <dt>Identifier</dt>
          <dd>
            <code>{props.version?.identifier ?? "—"}</code>
          </dd>
        </dl>
        <p class="muted small">
          Quote the version above in any bug report — it is read from the built binary, not typed in, so it cannot be
          out of date.
        </p>
        <div class="modal-actions">
          <button type="button" class="button" ref={close_button} onClick={() => props.on_close()}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
