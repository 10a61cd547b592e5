// A path on one line that, when it is too long for its place, is cut inside its folder part so
// that the file name stays in sight. The whole path shows on hover, and selecting the line copies
// all of it. Spaces show as they are; a line break, which one line cannot show, shows as "↵".
//
// Among paths shown together (`tell_apart`), a path shows its name and the folders that tell it
// from the others: the start they all share gives way to "…/", and what is still too long is cut
// at its start, never at its end. The start given way stays in the text, at no width, and the
// "…/" is the style sheet's, so the text, the hover and a copy all hold the whole path.
import { Show } from "solid-js";
import { split_path, type PathApart } from "./paths";

const one_line = (text: string) => text.replace(/\r\n|\r|\n/g, "↵");

export function PathText(props: { path: string; class?: string }) {
  const parts = () => split_path(props.path);
  return (
    <span class={`path path-cut ${props.class ?? ""}`} title={props.path}>
      <span class="path-folder">{one_line(parts().folder)}</span>
      <span class="path-name">{one_line(parts().name)}</span>
    </span>
  );
}

/**
 * One of several paths shown together, as `tell_apart` cut it. On one line by default; `lines`
 * 2 puts the folders on one line and the name on the next (a narrow place, a series frame), and
 * `wrap` lets a row that grows to show all of its text wrap it instead of cutting it.
 */
export function PathApartText(props: { path: string; apart: PathApart; lines?: 1 | 2; wrap?: boolean; class?: string }) {
  const folder = () => (
    <>
      <Show when={props.apart.given_up}>
        <span class="path-given-up">{props.apart.given_up}</span>
      </Show>
      <span classList={{ "path-after-given-up": props.apart.given_up !== "" }}>{one_line(props.apart.folder)}</span>
    </>
  );
  const name = () => <span class="path-name">{one_line(props.apart.name)}</span>;
  return (
    <span
      class={`path path-apart ${props.class ?? ""}`}
      classList={{ "path-apart-wrap": props.wrap === true, "path-apart-lines": props.lines === 2 }}
      title={props.path}
    >
      <Show
        when={props.lines === 2}
        fallback={
          <span class="path-line">
            {folder()}
            {name()}
          </span>
        }
      >
        <span class="path-apart-row">
          <span class="path-line">{folder()}</span>
        </span>
        <span class="path-apart-row">
          <span class="path-line">{name()}</span>
        </span>
      </Show>
    </span>
  );
}
