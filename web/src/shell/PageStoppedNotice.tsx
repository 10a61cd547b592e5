// The notice a page loaded again shows when the page before it stopped: what happened, the likely
// cause where the shell could see one, and that nothing decided was lost.
import { Show } from "solid-js";
import type { PageStoppedDto } from "../native/session_records";
import { Icon } from "../util/icons";
import { FREE_SPACE, STOPPED_DISMISS, STOPPED_KEPT, STOPPED_TITLE, stopped_sentence } from "./page_stopped_texts";

export function PageStoppedNotice(props: { stopped: PageStoppedDto; on_dismiss(): void }) {
  return (
    <div class="banner banner-alarm page-stopped" role="alert">
      <Icon name="alert" />
      <div class="banner-text">
        <strong>{STOPPED_TITLE}</strong> <span>{stopped_sentence(props.stopped.reason)}</span>
        <Show when={props.stopped.cause}>{(cause) => <span>{` ${cause()} ${FREE_SPACE}`}</span>}</Show>
        <span>{` ${STOPPED_KEPT}`}</span>
      </div>
      <button type="button" class="button" onClick={() => props.on_dismiss()}>
        {STOPPED_DISMISS}
      </button>
    </div>
  );
}
