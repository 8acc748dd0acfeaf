import { useMemo } from 'react';
import { phraseSignInCode } from '../crypto/transferCode';
import { encodeQr, qrSvgPath } from '../qrCode/qrCode';
import { PHRASE_QR_MARGIN } from './phraseFile';

/** The phrase's sign-in code drawn as a QR code, black on white whatever the theme, so cameras read it. */
export function PhraseQr({ phrase, label, size = 176 }: { phrase: string; label: string; size?: number }) {
  const matrix = useMemo(() => encodeQr(phraseSignInCode(phrase)), [phrase]);
  const span = matrix.size + 2 * PHRASE_QR_MARGIN;
  return (
    <svg
      className="zq-phrase-qr"
      viewBox={`0 0 ${span} ${span}`}
      width={size}
      height={size}
      role="img"
      aria-label={label}
      shapeRendering="crispEdges"
      data-phrase-qr=""
    >
      <rect width={span} height={span} fill="#fff" />
      <path d={qrSvgPath(matrix, PHRASE_QR_MARGIN)} fill="#000" />
    </svg>
  );
}
