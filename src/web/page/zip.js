// A store-only zip file (no compression: WAV data hardly shrinks, and the
// files go in as they are) made of Blobs, so that the entries are never
// copied into the page's memory. Each entry's CRC-32 is worked out by whoever
// made its bytes (`Crc32`), as they are made.
const kTable = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export class Crc32 {
  constructor() {
    this.value = 0xffffffff;
  }

  add(bytes) {
    let c = this.value;
    for (let i = 0; i < bytes.length; ++i) c = kTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
    this.value = c >>> 0;
  }

  digest() {
    return (this.value ^ 0xffffffff) >>> 0;
  }
}

// The zip format's 32-bit sizes and offsets: without its 64-bit extension the whole file stays under 4 GiB.
const kMostBytes = 0xffffffff;

// `entries`: [{name, blob, crc}]; returns the zip file as a Blob, or throws when it would not fit in 4 GiB.
export function storedZip(entries) {
  const encoder = new TextEncoder();
  const parts = [], directory = [];
  let offset = 0;
  for (const { name, blob, crc } of entries) {
    const nameBytes = encoder.encode(name);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    writeCommon(local, 4, crc, blob.size, nameBytes.length);
    const central = new DataView(new ArrayBuffer(46));
    central.setUint32(0, 0x02014b50, true);
    central.setUint16(4, 20, true);  // made by: version 2.0
    writeCommon(central, 6, crc, blob.size, nameBytes.length);
    central.setUint32(42, offset, true);
    parts.push(local, nameBytes, blob);
    directory.push(central, nameBytes);
    offset += 30 + nameBytes.length + blob.size;
    if (offset > kMostBytes) throw new Error('the files together are over the 4 GiB a zip file holds');
  }
  const directorySize = directory.reduce((sum, part) => sum + part.byteLength, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, directorySize, true);
  end.setUint32(16, offset, true);
  return new Blob([...parts, ...directory, end], { type: 'application/zip' });
}

// The fields a local header and a central directory entry share, from the version needed on: stored, no
// date (1980-01-01), flag bit 11 for names in UTF-8.
function writeCommon(view, at, crc, size, nameLength) {
  view.setUint16(at, 20, true);
  view.setUint16(at + 2, 0x0800, true);
  view.setUint16(at + 4, 0, true);
  view.setUint16(at + 6, 0, true);
  view.setUint16(at + 8, 0x21, true);
  view.setUint32(at + 10, crc, true);
  view.setUint32(at + 14, size, true);
  view.setUint32(at + 18, size, true);
  view.setUint16(at + 22, nameLength, true);
}
