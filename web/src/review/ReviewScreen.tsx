// The review workspace's frame as the shell builds it: what it is given and what it reports.
// The list, inspector and their tools fill it in.
import { format_count } from "../util/format";
import type { ScanSummary } from "../native/records";
import type { HeaderStats } from "../shell/shell_state";
import type { ReviewSlots } from "./operations";

export interface ReviewScreenProps {
  summary: ScanSummary;
  /** Whether this is the screen showing (its keyboard handling works only then). */
  active: boolean;
  report_header_stats(stats: HeaderStats): void;
  open_plan(): void;
  /** The bars and the series view mounted inside the Groups tab. */
  slots?: ReviewSlots;
}

export function ReviewScreen(props: ReviewScreenProps) {
  return (
    <section class="screen review-screen" aria-label="Review">
      <div class="card">
        <h1>{`${format_count(props.summary.groups)} duplicate groups`}</h1>
        <button type="button" class="button" onClick={() => props.open_plan()}>
          Plan preview
        </button>
      </div>
    </section>
  );
}
