// A path on one line that, when it is too long for its place, is cut inside its folder part so
// that the file name stays in sight. The whole path shows on hover, and selecting the line copies
// all of it.
import { split_path } from "./paths";

export function PathText(props: { path: string; class?: string }) {
  const parts = () => split_path(props.path);
  return (
    <span class={`path path-cut ${props.class ?? ""}`} title={props.path}>
      <span class="path-folder">{parts().folder}</span>
      <span class="path-name">{parts().name}</span>
    </span>
  );
}
