// Stands in for the drawing library's Mermaid converter (the build points the library's import of it
// here): turning Mermaid text into a drawing is not offered, and the converter is large.

export function parseMermaidToExcalidraw(): Promise<never> {
  return Promise.reject(new Error('Mermaid diagrams cannot be turned into drawings here.'));
}
