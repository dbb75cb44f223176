// Where a saved file goes. Where the browser lets the page write a file the
// person picks (the File System Access API), the worker writes into it as it
// renders; elsewhere the file is a Blob offered as a download, whose URL is
// let go of once the download has started so that its memory comes back.
const kRevokeAfterMs = 1000;

export const canPickFiles = () => typeof window.showSaveFilePicker === 'function';
export const canPickFolders = () => typeof window.showDirectoryPicker === 'function';

// A file handle to write `name` into, null when the browser has no picker (or it failed: the download is used),
// or undefined when the person cancelled.
export async function pickFile(name, description, type, extension) {
  if (!canPickFiles()) return null;
  try {
    return await window.showSaveFilePicker({ suggestedName: name, types: [{ description, accept: { [type]: [extension] } }] });
  } catch (error) {
    return error.name === 'AbortError' ? undefined : null;
  }
}

export async function pickFolder() {
  try {
    return await window.showDirectoryPicker({ mode: 'readwrite' });
  } catch (error) {
    return error.name === 'AbortError' ? undefined : null;
  }
}

export function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), kRevokeAfterMs);
}
