// The view of the Groups list: what the sort, filter and search controls show (pending) and what
// `group_view` last accepted (applied). A refused view snaps the controls back.
import { batch, createSignal } from "solid-js";
import { invoke } from "../native/bridge";
import type { GroupRows } from "./group_rows";
import type { GroupSortKey, GroupViewDto } from "../native/review_records";
import { copy_view, INITIAL_VIEW, normalize_path_query, PATH_SEARCH_DELAY_MS, sort_after_click } from "./view_state";

export interface ListViewOptions {
  rows: GroupRows;
  /** Shows why a view was refused. */
  show_error(error: unknown): void;
}

export function create_list_view(options: ListViewOptions) {
  const { rows } = options;
  const [pending, set_pending] = createSignal<GroupViewDto>(copy_view(INITIAL_VIEW));
  let applied = copy_view(INITIAL_VIEW);
  const [search_text, set_search_text] = createSignal("");
  let search_timer: ReturnType<typeof setTimeout> | undefined;

  /**
   * Sends a view; once accepted the list starts over from its top, or, for the same view computed
   * again (`keep_place`), stays where it was scrolled.
   */
  async function send_view(view: GroupViewDto, keep_place = false): Promise<boolean> {
    const sent = copy_view(view);
    sent.path_query = normalize_path_query(sent.path_query ?? "");
    try {
      const result = await invoke("group_view", { view: sent });
      batch(() => {
        rows.new_generation();
        rows.set_visible(result.visible_groups);
        applied = copy_view(view);
      });
      if (!keep_place) rows.scroll_to_top();
      return true;
    } catch (err) {
      console.error("[grid] set group view failed", err);
      batch(() => {
        set_pending(copy_view(applied));
        set_search_text(applied.path_query ?? "");
        options.show_error(err);
      });
      return false;
    }
  }

  /** Updates the pending view and sends it. */
  function apply_view(change: Partial<GroupViewDto>): Promise<boolean> {
    const next = { ...copy_view(pending()), ...change };
    set_pending(next);
    return send_view(next);
  }

  function sort_click(key: GroupSortKey, shift: boolean): Promise<boolean> {
    return apply_view({ sort: sort_after_click(pending().sort, key, shift) });
  }

  /** The search box: applies 300 ms after the last keystroke, when the text changed. */
  function search_input(text: string): void {
    set_search_text(text);
    clearTimeout(search_timer);
    search_timer = setTimeout(() => {
      const query = normalize_path_query(text);
      if (query === (pending().path_query ?? null)) return;
      void apply_view({ path_query: query });
    }, PATH_SEARCH_DELAY_MS);
  }

  /**
   * The view the controls show, computed again after a change that can move groups into it or out
   * of it (a dismissal, a verification, a rule): the count, the heading and the rows then agree.
   */
  function refresh_view(): Promise<boolean> {
    return send_view(copy_view(pending()), true);
  }

  return {
    pending,
    search_text,
    refresh_view,
    /** Sends the opening view. */
    send_initial: () => send_view(copy_view(INITIAL_VIEW)),
    apply_view,
    sort_click,
    search_input,
  };
}

export type ListView = ReturnType<typeof create_list_view>;
