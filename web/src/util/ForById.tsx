// A list drawn by each entry's id rather than by the entry object. A list rebuilt from a new reply
// holds new objects for the same entries; an entry whose id stays keeps its elements (and the
// picture it decoded) and reads the newest object through its accessor.
import { createMemo, For, type JSX } from "solid-js";

export function ForById<T, K extends number | string = number>(props: {
  each: readonly T[];
  id(entry: T): K;
  children(entry: () => T, index: () => number): JSX.Element;
}) {
  const by_id = createMemo(() => new Map(props.each.map((entry) => [props.id(entry), entry])));
  const ids = createMemo(() => props.each.map((entry) => props.id(entry)));
  return (
    <For each={ids()}>
      {(id, index) => {
        // While a row that left the list is taken down it still reads the entry it last showed.
        let last = by_id().get(id) as T;
        const entry = () => {
          const now = by_id().get(id);
          if (now !== undefined) last = now;
          return last;
        };
        return props.children(entry, index);
      }}
    </For>
  );
}
