// Card models as the application pushes them.
'use strict';

const f = (group, key, value, sensitive) => ({ group, key, value, sensitive: !!sensitive });

function readable(path, fields, extra) {
  const groups = {};
  for (const x of fields) groups[x.group] = (groups[x.group] || 0) + 1;
  return Object.assign({
    path, name: path.split('/').pop(), category: 'image', ok: true, size: 2048, sizeh: '2.0 KB',
    fields, groups, sensitiveCount: fields.filter((x) => x.sensitive).length, scrubbable: true,
    summary: '', message: '', thumb: null, pending: false,
  }, extra || {});
}

const gpsPhoto = (path) => readable(path || '/home/u/Pictures/beach.jpg', [
  f('Location', 'GPS position', '48.8584, 2.2945', true),
  f('Device', 'Camera maker', 'present', true),
  f('Device', 'Camera model', 'Canon EOS R5', true),
  f('Timestamps', 'Taken', '2024-06-01 10:12'),
], { summary: 'This file knows where it was — it carries GPS location.' });

const timestampsOnly = (path) => readable(path || '/home/u/Pictures/plain.png', [
  f('Timestamps', 'Taken', '2024-06-01 10:12'),
  f('Timestamps', 'Modified', '2024-06-02 08:00'),
], { summary: '{n} hidden fields — nothing sensitive.' });

const authoredDoc = (path) => readable(path || '/home/u/Docs/report.docx', [
  f('Identity', 'Author', 'Jane Roe', true),
  f('History', 'Revision', '12', true),
], { category: 'office', sizeh: '18 KB' });

const unreadable = (path, message) => ({
  path: path || '/home/u/notes.txt', name: (path || '/home/u/notes.txt').split('/').pop(), category: 'unknown',
  ok: false, size: 12, sizeh: '12 B', fields: [], groups: {}, sensitiveCount: 0, scrubbable: false,
  summary: '', message: message === undefined ? "Quietfile can't read metadata from this type yet." : message,
  thumb: null, pending: false,
});

// A ZIP of two photos and a note: the archive's own records, then each member's findings.
const inside = (member, field) => Object.assign(field, { member });
const photoArchive = (path) => readable(path || '/home/u/Downloads/holiday.zip', [
  f('Other', 'Archive comment', "Jane's holiday", true),
  inside('trip/a.jpg', f('Location', 'GPS coordinates', '48.8584, 2.2945', true)),
  inside('trip/a.jpg', f('Timestamps', 'Modified (local time)', '2023-05-01 14:22:10')),
  inside('trip/b.jpg', f('Location', 'GPS coordinates', '48.85, 2.29', true)),
  inside('trip/b.jpg', f('Identity', 'Owner ID', '1000', true)),
  inside('notes.txt', f('Timestamps', 'Modified (local time)', '2023-05-01 14:22:12')),
], { category: 'archive', sizeh: '40 KB' });

const pending = (path) => ({ path, name: path.split('/').pop(), pending: true });

module.exports = { f, readable, gpsPhoto, timestampsOnly, authoredDoc, photoArchive, unreadable, pending };
