// Mexican names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'MX',
  language: 'Spanish',
  women: ['María', 'Guadalupe', 'Juana', 'Margarita', 'Verónica', 'Leticia', 'Rosa', 'Ana', 'Fernanda', 'Ximena', 'Valeria', 'Regina', 'Daniela', 'Sofía', 'Camila'],
  men: ['José', 'Juan', 'Luis', 'Miguel', 'Jorge', 'Carlos', 'Francisco', 'Alejandro', 'Ricardo', 'Fernando', 'Santiago', 'Mateo', 'Emiliano', 'Diego', 'Leonardo'],
  surnames: ['Hernández', 'García', 'Martínez', 'López', 'González', 'Pérez', 'Rodríguez', 'Sánchez', 'Ramírez', 'Cruz', 'Flores', 'Gómez', 'Morales', 'Vázquez', 'Reyes'],
  towns: [
    { city: 'Ciudad de México', region: 'CDMX', postalCodes: ['06000', '03100', '04510'] },
    { city: 'Guadalajara', region: 'Jalisco', postalCodes: ['44100', '44600'] },
    { city: 'Monterrey', region: 'Nuevo León', postalCodes: ['64000', '64700'] },
    { city: 'Puebla', region: 'Puebla', postalCodes: ['72000'] },
    { city: 'Mérida', region: 'Yucatán', postalCodes: ['97000'] },
    { city: 'Querétaro', region: 'Querétaro', postalCodes: ['76000'] },
    { city: 'Oaxaca de Juárez', region: 'Oaxaca', postalCodes: ['68000'] },
    { city: 'Tijuana', region: 'Baja California', postalCodes: ['22000'] },
  ],
  streets: {
    Spanish: {
      patterns: ['Calle {name} {n}', 'Avenida {name} {n}', 'Calzada {name} {n}'],
      names: ['Hidalgo', 'Juárez', 'Morelos', 'Reforma', 'Insurgentes', 'Zaragoza', 'Allende', 'Guerrero', 'Madero', 'Independencia', 'de los Pinos', 'Aldama'],
    },
  },
};
export default data;
