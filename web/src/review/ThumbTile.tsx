// One thumbnail of a list row, card or focus-mode picture: queued on the page-wide loader while it
// is drawn, cancelled when it goes away or changes item, shown once it decoded.
import { createEffect, createMemo, createSignal, onCleanup, Show } from "solid-js";
import { thumb_url } from "./image_urls";
import { thumbnail_loader } from "./thumbnail_loader";

export function ThumbTile(props: { item_id: number; class?: string }) {
  const [ready, set_ready] = createSignal<string | null>(null);
  const [decoded, set_decoded] = createSignal(false);
  // The same address keeps the picture: a new object for the same item changes nothing here.
  const address = createMemo(() => thumb_url(props.item_id));
  createEffect(() => {
    const url = address();
    set_ready(null);
    set_decoded(false);
    const entry = thumbnail_loader.enqueue(url);
    let live = true;
    void entry.done.then((ok) => {
      if (live && ok) set_ready(url);
    });
    onCleanup(() => {
      live = false;
      entry.cancel();
    });
  });
  return (
    <span class={`thumb ${props.class ?? ""}`} data-decoded={decoded() ? "1" : undefined}>
      <Show when={ready()}>
        {(url) => (
          <img src={url()} alt="" decoding="async" draggable={false} onLoad={() => set_decoded(true)} />
        )}
      </Show>
    </span>
  );
}
