// A path on one line that, when it is too long for its place, is cut inside its folder part so
// that the file name stays in sight. The whole path shows on hover, and selecting the line copies
// all of it. Spaces show as they are; a line break, which one line cannot show, shows as "↵".
import { split_path } from "./paths";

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
