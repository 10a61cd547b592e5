// The About dialog: the version read from the running program and its identifier.
import type { AppVersionDto } from "../native/records";
import { use_dialog } from "../util/dialog";

export function AboutDialog(props: { version: AppVersionDto | null; on_close(): void }) {
  let dialog: HTMLDivElement | undefined;
  let close_button: HTMLButtonElement | undefined;
  use_dialog({ element: () => dialog, close: () => props.on_close(), initial: () => close_button });

  return (
    <div
      class="modal-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) props.on_close();
      }}
    >
      <div class="modal card" ref={dialog} role="dialog" aria-modal="true" aria-label="About Quendry Photo Cleaner">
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
