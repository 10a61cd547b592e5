import type { MemberDto } from "../native/review_records";

/**
 * A member no one has decided on: no mark, not pinned, in no role folder, its file identity known
 * and not verified yet; no modified time, dimensions or capture time unless `more` gives them.
 */
export function member_dto(item_id: number, path: string, size_bytes: number, more?: Partial<MemberDto>): MemberDto;
