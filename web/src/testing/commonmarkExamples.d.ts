// The CommonMark examples, public test data read by the editor's meaning tests.
declare module 'commonmark-spec' {
  export const tests: { markdown: string; html: string; section: string; number: number }[];
}
